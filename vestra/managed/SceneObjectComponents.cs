// Components of a scene object as scripts reach them, script behaviours included, and its
// placement.
//
// A script behaviour (a script class derived from Behaviour) is carried on the scene object by
// an adaptor component; AddComponent of a script class attaches one, and GetComponent /
// GetComponents of a script class, a base class or an interface find the script objects that
// the scene object's adaptors carry (Vestra.Core.Tools, binding/Tools.h). Engine types
// (Camera, Collider...) are the engine's own components.
using System;
using System.Runtime.CompilerServices;

namespace Vestra.Engine
{
    public sealed partial class SceneObject
    {
        // The first scene object active in the hierarchy with this name, or at this path
        // ("a/b/c"), in all loaded scenes; null when none.
        public static SceneObject FindActive(string nameOrPath) { return Of(FindActiveNative(nameOrPath ?? "")); }

        public T AddComponent<T>() where T : Component { return (T)AddComponentNative(Native(), typeof(T)); }
        public Component AddComponent(Type type)
        {
            if (type == null) throw new ArgumentNullException("type");
            return (Component)AddComponentNative(Native(), type);
        }

        // The first component of that type (class, base class or interface), or null.
        public T GetComponent<T>() where T : class { return GetComponentNative(Native(), typeof(T)) as T; }
        public object GetComponent(Type type)
        {
            if (type == null) throw new ArgumentNullException("type");
            return GetComponentNative(Native(), type);
        }
        // The engine's component of that type name; else the script object of the first loaded
        // script type (in load and declaration order) whose full name ends with `type`, or null.
        public object GetComponent(string type) { return GetComponentByNameNative(Native(), type ?? ""); }
        // All of them, in component order.
        public T[] GetComponents<T>() where T : class
        {
            object[] found = GetComponentsNative(Native(), typeof(T));
            var typed = new T[found.Length];
            for (int i = 0; i < found.Length; i++) typed[i] = (T)found[i];
            return typed;
        }

        // World and local placement (platform/engine/SceneObject.h).
        public Vector3 position
        {
            get { Vector3 v; GetPlacement(Native(), 0, out v); return v; }
            set { SetPlacement(Native(), 0, ref value); }
        }
        public Vector3 localPosition
        {
            get { Vector3 v; GetPlacement(Native(), 1, out v); return v; }
            set { SetPlacement(Native(), 1, ref value); }
        }
        public Vector3 localScale
        {
            get { Vector3 v; GetPlacement(Native(), 2, out v); return v; }
            set { SetPlacement(Native(), 2, ref value); }
        }
        public Quaternion rotation
        {
            get { Quaternion q; GetRotation(Native(), 0, out q); return q; }
            set { SetRotation(Native(), 0, ref value); }
        }
        public Quaternion localRotation
        {
            get { Quaternion q; GetRotation(Native(), 1, out q); return q; }
            set { SetRotation(Native(), 1, ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern long FindActiveNative(string nameOrPath);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object AddComponentNative(long id, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object GetComponentNative(long id, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object[] GetComponentsNative(long id, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object GetComponentByNameNative(long id, string type);
        // which: 0 world position, 1 local position, 2 local scale; 0 world rotation, 1 local.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void GetPlacement(long id, int which, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetPlacement(long id, int which, ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void GetRotation(long id, int which, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetRotation(long id, int which, ref Quaternion value);
    }

    public partial class Component
    {
        public T GetComponent<T>() where T : class { return sceneObject.GetComponent<T>(); }
        public T[] GetComponents<T>() where T : class { return sceneObject.GetComponents<T>(); }
        public object GetComponent(string type) { return sceneObject.GetComponent(type); }
    }
}
