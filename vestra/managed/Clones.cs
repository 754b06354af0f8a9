// Clones and searches as scripts see them.
//
// Instantiate clones a scene object with its whole hierarchy (the engine's clone), then gives
// the clone's behaviour adaptors copies of the script objects the source's adaptors carry (same
// class, same field values), paired by their depth-first position, and runs their creation
// step; a clone without adaptors is bound by the class binding manager instead. The generic
// forms take a scene object and give its clone. The others take a scene object, a component
// (the clone's component at the same place is returned) or a script behaviour (its copy on the
// clone is returned).
//
// FindObjectsOfType<T> lists the script objects of a script type everywhere, inactive objects
// included, or the engine's components of an engine type on active objects.
using System;
using System.Runtime.CompilerServices;

namespace Vestra.Engine
{
    public partial class Object
    {
        public static T Instantiate<T>(T original) where T : Object { return Generic(original, 0, null, false, Vector3.zero, Quaternion.identity); }
        public static T Instantiate<T>(T original, SceneObject parent) where T : Object { return Generic(original, 1, parent, false, Vector3.zero, Quaternion.identity); }
        public static T Instantiate<T>(T original, SceneObject parent, bool instantiateInWorldSpace) where T : Object
        {
            return Generic(original, 2, parent, instantiateInWorldSpace, Vector3.zero, Quaternion.identity);
        }
        public static T Instantiate<T>(T original, Vector3 position, Quaternion rotation) where T : Object { return Generic(original, 3, null, false, position, rotation); }
        public static T Instantiate<T>(T original, Vector3 position, Quaternion rotation, SceneObject parent) where T : Object
        {
            return Generic(original, 4, parent, false, position, rotation);
        }

        public static Object Instantiate(Object original) { return Clone(original, 0, null, false, Vector3.zero, Quaternion.identity); }
        public static Object Instantiate(Object original, SceneObject parent) { return Clone(original, 1, parent, false, Vector3.zero, Quaternion.identity); }
        public static Object Instantiate(Object original, SceneObject parent, bool instantiateInWorldSpace)
        {
            return Clone(original, 2, parent, instantiateInWorldSpace, Vector3.zero, Quaternion.identity);
        }
        public static Object Instantiate(Object original, Vector3 position, Quaternion rotation) { return Clone(original, 3, null, false, position, rotation); }
        public static Object Instantiate(Object original, Vector3 position, Quaternion rotation, SceneObject parent)
        {
            return Clone(original, 4, parent, false, position, rotation);
        }

        public static T[] FindObjectsOfType<T>() where T : class
        {
            object[] found = FindObjectsOfTypeNative(typeof(T));
            var typed = new T[found == null ? 0 : found.Length];
            for (int i = 0; i < typed.Length; i++) typed[i] = (T)found[i];
            return typed;
        }

        // The generic forms serve scene objects only.
        static T Generic<T>(T original, int form, SceneObject parent, bool world, Vector3 position, Quaternion rotation) where T : Object
        {
            if (!(original is SceneObject))
            {
                if (ReferenceEquals(original, null)) throw new ArgumentException("The object to instantiate is null.", "original");
                throw new NotSupportedException("Vestra不支持这种Instantiate");
            }
            return (T)Clone(original, form, parent, world, position, rotation);
        }

        static Object Clone(Object original, int form, SceneObject parent, bool world, Vector3 position, Quaternion rotation)
        {
            if (ReferenceEquals(original, null)) throw new ArgumentException("The object to instantiate is null.", "original");
            long id = original.Native();
            long parentId = ReferenceEquals(parent, null) ? 0 : parent.Native();
            return (Object)InstantiateNative(original, id, form, parentId, world, ref position, ref rotation);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object InstantiateNative(object source, long sourceId, int form, long parentId, bool world,
                                               ref Vector3 position, ref Quaternion rotation);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object[] FindObjectsOfTypeNative(Type type);
    }
}
