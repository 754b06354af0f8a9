// Named messages: a method called by name on the behaviours of a scene object (SendMessage), of
// it and its ancestors (SendMessageUpwards), of it and its descendants, inactive ones included
// (BroadcastMessage).
//
// Script behaviours are served first, on every object whose own active flag is set: the script
// class's method of that name with one parameter when a value is given, then its parameterless
// one (inherited methods too); then the engine's own operation serves the native behaviours, and
// with RequireReceiver reports an error when none of those has the method. Each call writes a
// warning line saying so. A failure of a script method on the object itself reaches the caller;
// one on an ancestor or a descendant is written to the console as an error and the walk goes on.
using System;
using System.Runtime.CompilerServices;

namespace Vestra.Engine
{
    public enum SendMessageOptions { RequireReceiver = 0, DontRequireReceiver = 1 }

    public sealed partial class SceneObject
    {
        public void SendMessage(string methodName) { Send(0, methodName, null, false, SendMessageOptions.RequireReceiver); }
        public void SendMessage(string methodName, object value) { Send(0, methodName, value, true, SendMessageOptions.RequireReceiver); }
        public void SendMessage(string methodName, SendMessageOptions options) { Send(0, methodName, null, false, options); }
        public void SendMessage(string methodName, object value, SendMessageOptions options) { Send(0, methodName, value, true, options); }

        public void SendMessageUpwards(string methodName) { Send(1, methodName, null, false, SendMessageOptions.RequireReceiver); }
        public void SendMessageUpwards(string methodName, object value) { Send(1, methodName, value, true, SendMessageOptions.RequireReceiver); }
        public void SendMessageUpwards(string methodName, SendMessageOptions options) { Send(1, methodName, null, false, options); }
        public void SendMessageUpwards(string methodName, object value, SendMessageOptions options) { Send(1, methodName, value, true, options); }

        public void BroadcastMessage(string methodName) { Send(2, methodName, null, false, SendMessageOptions.RequireReceiver); }
        public void BroadcastMessage(string methodName, object value) { Send(2, methodName, value, true, SendMessageOptions.RequireReceiver); }
        public void BroadcastMessage(string methodName, SendMessageOptions options) { Send(2, methodName, null, false, options); }
        public void BroadcastMessage(string methodName, object value, SendMessageOptions options) { Send(2, methodName, value, true, options); }

        internal void Send(int which, string methodName, object value, bool hasValue, SendMessageOptions options)
        {
            string failure = SendMessageNative(Native(), which, methodName ?? "", value, hasValue, (int)options);
            if (failure != null) throw new InvalidOperationException(failure);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string SendMessageNative(long id, int which, string methodName, object value, bool hasValue, int options);
    }

    public partial class Component
    {
        public void SendMessage(string methodName) { sceneObject.SendMessage(methodName); }
        public void SendMessage(string methodName, object value) { sceneObject.SendMessage(methodName, value); }
        public void SendMessage(string methodName, SendMessageOptions options) { sceneObject.SendMessage(methodName, options); }
        public void SendMessage(string methodName, object value, SendMessageOptions options) { sceneObject.SendMessage(methodName, value, options); }

        public void SendMessageUpwards(string methodName) { sceneObject.SendMessageUpwards(methodName); }
        public void SendMessageUpwards(string methodName, object value) { sceneObject.SendMessageUpwards(methodName, value); }
        public void SendMessageUpwards(string methodName, SendMessageOptions options) { sceneObject.SendMessageUpwards(methodName, options); }
        public void SendMessageUpwards(string methodName, object value, SendMessageOptions options) { sceneObject.SendMessageUpwards(methodName, value, options); }

        public void BroadcastMessage(string methodName) { sceneObject.BroadcastMessage(methodName); }
        public void BroadcastMessage(string methodName, object value) { sceneObject.BroadcastMessage(methodName, value); }
        public void BroadcastMessage(string methodName, SendMessageOptions options) { sceneObject.BroadcastMessage(methodName, options); }
        public void BroadcastMessage(string methodName, object value, SendMessageOptions options) { sceneObject.BroadcastMessage(methodName, value, options); }
    }
}
