// The engine parts that physics, rendering and animation callbacks carry
// (platform/engine/Physics.h, Rendering.h, Animator.h). The engine simulates none of them; the
// objects exist so that script behaviours receive these callbacks with their real types.
using System.Runtime.CompilerServices;

namespace Vestra.Engine
{
    public class Collider : Component { internal Collider(long id) : base(id) { } }
    public class Collider2D : Component { internal Collider2D(long id) : base(id) { } }
    public class Joint2D : Component { internal Joint2D(long id) : base(id) { } }
    public class Camera : Behaviour { internal Camera(long id) : base(id) { } }
    public class Animator : Behaviour { internal Animator(long id) : base(id) { } }

    // One contact of two colliders.
    public class Collision : Object
    {
        internal Collision(long id) : base(id) { }
        // The other collider.
        public Collider collider { get { return (Collider)CollisionCollider(Native()); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object CollisionCollider(long id);
    }

    public class Collision2D : Object
    {
        internal Collision2D(long id) : base(id) { }
        public Collider2D collider { get { return (Collider2D)CollisionCollider(Native()); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object CollisionCollider(long id);
    }

    public class ControllerHit : Object
    {
        internal ControllerHit(long id) : base(id) { }
        public Collider collider { get { return (Collider)HitCollider(Native()); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object HitCollider(long id);
    }

    // A pixel buffer, as a camera's image-processing callback receives it.
    public class Image : Object
    {
        internal Image(long id) : base(id) { }
        public int width { get { return GetWidth(Native()); } }
        public int height { get { return GetHeight(Native()); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int GetWidth(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int GetHeight(long id);
    }
}
