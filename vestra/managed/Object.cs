// Engine objects as scripts see them.
//
// A managed engine object stands for a native one: its _native slot holds the native object's
// instance id (zero when it stands for nothing). The native object may be destroyed while the
// managed one lives on; it then compares equal to null, converts to false, and any use of it
// throws a NullReferenceException that says so.
//
// Script behaviours derive from Behaviour. Their native counterpart is the component that
// carries them on a scene object, set by the native side when the behaviour is bound.
using System;
using System.Runtime.CompilerServices;

namespace Vestra.Engine
{
    public partial class Object
    {
        internal IntPtr _native;

        protected Object() { }
        internal Object(long id) { _native = new IntPtr(id); }

        // The native object's instance id, 0 when there is none.
        public long GetInstanceID() { return _native.ToInt64(); }

        public string name
        {
            get { return GetName(Native()); }
            set { SetName(Native(), value ?? ""); }
        }

        public override string ToString() { return IsAlive(_native.ToInt64()) ? ToText(_native.ToInt64()) : "null"; }

        public override bool Equals(object other) { return this == (other as Object); }
        public override int GetHashCode() { return _native.GetHashCode(); }

        public static bool operator ==(Object a, Object b)
        {
            bool aLive = !ReferenceEquals(a, null) && IsAlive(a._native.ToInt64());
            bool bLive = !ReferenceEquals(b, null) && IsAlive(b._native.ToInt64());
            if (!aLive || !bLive) return aLive == bLive;
            return a._native == b._native;
        }
        public static bool operator !=(Object a, Object b) { return !(a == b); }
        public static implicit operator bool(Object o) { return o != null; }

        // The id of the native object, after checking that it still exists.
        internal long Native()
        {
            long id = _native.ToInt64();
            if (id == 0)
                throw new NullReferenceException("The " + GetType().Name + " is not attached to an engine object yet.");
            if (!IsAlive(id))
                throw new NullReferenceException("The " + GetType().Name + " has been destroyed but is still being accessed. Check it against null before using it.");
            return id;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool IsAlive(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string GetName(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetName(long id, string name);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string ToText(long id);
    }
}
