// Components, and the behaviour base that script behaviours derive from.
using System.Runtime.CompilerServices;

namespace Vestra.Engine
{
    public partial class Component : Object
    {
        protected Component() { }
        internal Component(long id) : base(id) { }

        // The scene object this component (for a script behaviour: the component that carries
        // it) is attached to.
        public SceneObject sceneObject { get { return SceneObject.Of(GetSceneObject(Native())); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern long GetSceneObject(long id);
    }

    public partial class Behaviour : Component
    {
        protected Behaviour() { }
        internal Behaviour(long id) : base(id) { }

        public bool enabled
        {
            get { return GetEnabled(Native()); }
            set { SetEnabled(Native(), value); }
        }
        public bool isActiveAndEnabled { get { return GetActiveAndEnabled(Native()); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool GetEnabled(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetEnabled(long id, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool GetActiveAndEnabled(long id);
    }
}
