// The Socket.IO client as scripts see it (net/SocketIOComponent.h): a component on a scene
// object; handlers and acknowledgement callbacks run on the main thread, except those of the
// open, close and error events, which run on the connection's thread.
//
//   var io = SocketIOComponent.AddTo(sceneObject);
//   io.Init("ws://host:3000/socket.io/?EIO=3&transport=websocket");
//   io.On("news", e => Log.Print(e.data));
//   io.Connect();
//   io.Emit("ask", JToken.Parse("{\"a\":1}"), reply => Log.Print(reply));
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using Newtonsoft.Json.Linq;
using Vestra.Engine;
using Vestra.Json;

namespace Vestra.Net
{
    public class VSocketConfig
    {
        public bool debug = false;
        public bool autoConnect = false;
        public int reconnectDelay = 5;
        public float ackExpirationTime = 30;
        public float pingInterval = 25;
        public float pingTimeout = 60;
        public string eventOpenName = "open";
        public string eventConnectName = "connect";
        public string eventDisconnectName = "disconnect";
        public string eventErrorName = "error";
        public string eventCloseName = "close";
        // 0: the URL's EIO decides (3 when it names none); 3 or 4 choose the protocol.
        public int protocol = 0;
        // Protocol 4: the JSON object sent with the connect packet ("" for none).
        public string auth = "";

        public static VSocketConfig Default { get { return new VSocketConfig(); } }
    }

    public class SocketIOEvent
    {
        public string name;
        public JToken data;
        public string nsp = "/";  // the namespace it came on
        public int id = -1;       // >= 0: the server waits for Acknowledge
        public byte[] bytes;      // a binary event: the bytes its data (a placeholder) stands for

        public SocketIOEvent(string name) { this.name = name; }
        public SocketIOEvent(string name, JToken data) { this.name = name; this.data = data; }

        // Made by the native side for a received or raised event (data: JSON text, null for none).
        internal static SocketIOEvent Of(string name, string data) { return new SocketIOEvent(name, data == null ? null : JsonText.Parse(data)); }
        internal static SocketIOEvent Of(string name, string data, string nsp, string id, byte[] bytes)
        {
            var e = Of(name, data);
            e.nsp = nsp;
            e.id = int.Parse(id);
            e.bytes = bytes;
            return e;
        }

        public override string ToString() { return "[SocketIOEvent: name=" + name + ", data=" + (data == null ? "" : JsonText.Print(data)) + "]"; }
    }

    public sealed class SocketIOComponent : Behaviour
    {
        // The handlers scripts added, by component (wrappers are made anew each time the component
        // is handed to a script).
        static readonly Dictionary<long, List<Handler>> _byComponent = new Dictionary<long, List<Handler>>();
        struct Handler { public string ev; public Action<SocketIOEvent> callback; public long token; }

        List<Handler> _handlers
        {
            get
            {
                List<Handler> h;
                if (!_byComponent.TryGetValue(Native(), out h)) _byComponent[Native()] = h = new List<Handler>();
                return h;
            }
        }

        internal SocketIOComponent(long id) : base(id) { }

        // Adds a new client component to `target`.
        public static SocketIOComponent AddTo(SceneObject target) { return (SocketIOComponent)AddNative(target.Native()); }

        public void Init(string url, VSocketConfig config = null)
        {
            VSocketConfig c = config ?? VSocketConfig.Default;
            InitNative(Native(), url, c.debug, c.autoConnect, c.reconnectDelay, c.ackExpirationTime, c.pingInterval, c.pingTimeout,
                       c.eventOpenName, c.eventConnectName, c.eventDisconnectName, c.eventErrorName, c.eventCloseName,
                       c.protocol, c.auth ?? "");
        }
        // The Engine.IO protocol spoken (3 or 4), fixed by Init.
        public int protocol { get { return GetProtocol(Native()); } }
        public void Connect() { ConnectNative(Native()); }
        public void Close() { CloseNative(Native()); }
        public bool IsConnected { get { return GetConnected(Native()); } }
        public string sid { get { return GetSid(Native()); } }

        public void On(string ev, Action<SocketIOEvent> callback)
        {
            if (callback == null) throw new ArgumentNullException("callback");
            Handler h;
            h.ev = ev;
            h.callback = callback;
            h.token = OnNative(Native(), ev, callback);
            _handlers.Add(h);
        }
        public void Off(string ev, Action<SocketIOEvent> callback)
        {
            var handlers = _handlers;
            for (int i = 0; i < handlers.Count; ++i)
                if (handlers[i].ev == ev && handlers[i].callback.Equals(callback))
                {
                    OffNative(Native(), ev, handlers[i].token);
                    handlers.RemoveAt(i);
                    return;
                }
            OffNative(Native(), ev, 0);  // reports what the component reports for an unknown callback
        }

        public void Emit(string ev) { EmitNative(Native(), ev, null, false, null); }
        public void Emit(string ev, Action<JToken> action) { EmitNative(Native(), ev, null, false, action); }
        public void Emit(string ev, string str) { EmitNative(Native(), ev, str, false, null); }
        public void Emit(string ev, JToken data) { EmitNative(Native(), ev, JsonText.Print(data), true, null); }
        public void Emit(string ev, JToken data, Action<JToken> action) { EmitNative(Native(), ev, JsonText.Print(data), true, action); }
        // A binary event: the bytes travel as an attachment (for example a serialized message).
        // The acknowledgement callback receives the reply's JSON array.
        public void EmitBytes(string ev, byte[] bytes) { EmitBytesNative(Native(), ev, bytes ?? new byte[0], null); }
        public void EmitBytes(string ev, byte[] bytes, Action<JToken> action) { EmitBytesNative(Native(), ev, bytes ?? new byte[0], action); }
        // Answers a server event that waits for an acknowledgement (e.id >= 0) with the JSON array
        // `args`; with bytes, a binary acknowledgement whose placeholder {"_placeholder":true,"num":0}
        // in `args` stands for them.
        public void Acknowledge(SocketIOEvent e, JToken args) { AcknowledgeNative(Native(), e.name, e.nsp, e.id, JsonText.Print(args), null); }
        public void Acknowledge(SocketIOEvent e, JToken args, byte[] bytes) { AcknowledgeNative(Native(), e.name, e.nsp, e.id, JsonText.Print(args), bytes); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object AddNative(long target);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void InitNative(long id, string url, bool debug, bool autoConnect, int reconnectDelay, float ackExpirationTime,
                                      float pingInterval, float pingTimeout, string open, string connect, string disconnect,
                                      string error, string close, int protocol, string auth);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int GetProtocol(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void EmitBytesNative(long id, string ev, byte[] bytes, Delegate ack);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void AcknowledgeNative(long id, string ev, string nsp, int ackId, string args, byte[] bytes);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void ConnectNative(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void CloseNative(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool GetConnected(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string GetSid(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern long OnNative(long id, string ev, Delegate callback);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void OffNative(long id, string ev, long token);
        // payload: null (none), a text (isJson false) or JSON text (isJson true).
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void EmitNative(long id, string ev, string payload, bool isJson, Delegate ack);
    }
}
