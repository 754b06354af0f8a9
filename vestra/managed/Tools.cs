// The hot component lookups as scripts reach them (binding/Tools.h): the script objects that the
// adaptor components of a scene object carry, and type tests between script classes.
using System;
using System.Runtime.CompilerServices;

namespace Vestra.Core
{
    public static partial class Tools
    {
        // The shared empty argument list.
        public static readonly object[] Param0 = new object[0];

        // Whether `instance` (a script object) can be assigned to the script type known under
        // `type`'s full name. An object that is not a script object throws InvalidCastException.
        public static bool CanAssignTo(object instance, Type type)
        {
            if (type == null) throw new ArgumentNullException("type");
            int result = CanAssignToNative(instance, type);
            if (result < 0)
                throw new InvalidCastException("Tools.CanAssignTo: " + (instance == null ? "null" : instance.GetType().FullName) +
                                               " is not an object of a script class");
            return result != 0;
        }

        // Destroys (at the end of the frame) the adaptors on `sceneObject` that carry `hotObject`.
        public static void DestroyHotComponent(Vestra.Engine.SceneObject sceneObject, object hotObject)
        {
            if (sceneObject == null) throw new ArgumentNullException("sceneObject");
            DestroyHotComponentNative(sceneObject.GetInstanceID(), hotObject);
        }

        // The script objects of the type named `typeName` on `sceneObject` (an object[]).
        public static object GetHotComponent(Vestra.Engine.SceneObject sceneObject, string typeName)
        {
            if (sceneObject == null) throw new ArgumentNullException("sceneObject");
            return GetHotComponentNative(sceneObject.GetInstanceID(), typeName ?? "", false);
        }
        // The same over the scene object and all its descendants, inactive ones included.
        public static object GetHotComponentInChildren(Vestra.Engine.SceneObject sceneObject, string typeName)
        {
            if (sceneObject == null) throw new ArgumentNullException("sceneObject");
            return GetHotComponentNative(sceneObject.GetInstanceID(), typeName ?? "", true);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int CanAssignToNative(object instance, Type type);  // -1: not a script object
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void DestroyHotComponentNative(long sceneObject, object hotObject);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object GetHotComponentNative(long sceneObject, string typeName, bool inChildren);
    }
}
