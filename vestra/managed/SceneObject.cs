// A scene object: a node of the scene hierarchy that carries components.
using System.Runtime.CompilerServices;

namespace Vestra.Engine
{
    public sealed partial class SceneObject : Object
    {
        internal SceneObject(long id) : base(id) { }

        internal static SceneObject Of(long id) { return id == 0 ? null : new SceneObject(id); }

        public bool activeSelf { get { return GetActiveSelf(Native()); } }
        public bool activeInHierarchy { get { return GetActiveInHierarchy(Native()); } }
        public void SetActive(bool active) { SetActiveFlag(Native(), active); }

        public SceneObject parent { get { return Of(GetParent(Native())); } }
        // A descendant by relative path ("a/b"); inactive ones are found too. Null when none.
        public SceneObject Find(string path) { return Of(FindPath(Native(), path ?? "")); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool GetActiveSelf(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool GetActiveInHierarchy(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetActiveFlag(long id, bool active);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern long GetParent(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern long FindPath(long id, string path);
    }
}
