// Rotations as unit quaternions of 32-bit floats (x, y, z, w), with the engine's semantics
// (platform/engine/Quaternion.h): Euler angles in degrees, applied around z, then x, then y;
// eulerAngles in [0, 360); two rotations are equal when their dot product exceeds 1 - 1e-6.
//
// The arithmetic is the struct's own managed code. The operations that are mostly
// trigonometry (Euler, eulerAngles, Angle) can also run natively: the script bridge's
// QuaternionBinder switches them over when that pays (under the interpreter; see
// docs/script-bridge.md), through ValueBinding.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Vestra.Engine
{
    [StructLayout(LayoutKind.Sequential)]
    public struct Quaternion : IEquatable<Quaternion>
    {
        const float Deg = 180f / (float)Math.PI;
        const float Rad = (float)Math.PI / 180f;

        public float x, y, z, w;

        public Quaternion(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }

        public static Quaternion identity { get { return new Quaternion(0f, 0f, 0f, 1f); } }

        public static Quaternion operator *(Quaternion a, Quaternion b)
        {
            return new Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                                  a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                                  a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                                  a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
        }

        // Rotates a vector.
        public static Vector3 operator *(Quaternion q, Vector3 v)
        {
            float tx = 2f * (q.y * v.z - q.z * v.y), ty = 2f * (q.z * v.x - q.x * v.z), tz = 2f * (q.x * v.y - q.y * v.x);
            return new Vector3(v.x + tx * q.w + (q.y * tz - q.z * ty),
                               v.y + ty * q.w + (q.z * tx - q.x * tz),
                               v.z + tz * q.w + (q.x * ty - q.y * tx));
        }

        public static bool operator ==(Quaternion a, Quaternion b) { return Dot(a, b) > 1f - 1e-6f; }
        public static bool operator !=(Quaternion a, Quaternion b) { return !(a == b); }
        public bool Equals(Quaternion other) { return this == other; }
        public override bool Equals(object other) { return other is Quaternion && this == (Quaternion)other; }
        public override int GetHashCode() { return x.GetHashCode() ^ (y.GetHashCode() << 2) ^ (z.GetHashCode() >> 2) ^ (w.GetHashCode() >> 1); }

        public static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

        // The angle between two rotations, degrees.
        public static float Angle(Quaternion a, Quaternion b)
        {
            if (ValueBinding.nativeAngle) return ValueBinding.QuaternionAngle(ref a, ref b);
            float d = Math.Min(Math.Abs(Dot(a, b)), 1f);
            return d > 1f - 1e-6f ? 0f : (float)Math.Acos(d) * 2f * Deg;
        }

        public static Quaternion Euler(float x, float y, float z)
        {
            Quaternion q;
            if (ValueBinding.nativeEuler)
            {
                ValueBinding.QuaternionEuler(x, y, z, out q);
                return q;
            }
            float hx = x * Rad * 0.5f, hy = y * Rad * 0.5f, hz = z * Rad * 0.5f;
            var qx = new Quaternion((float)Math.Sin(hx), 0f, 0f, (float)Math.Cos(hx));
            var qy = new Quaternion(0f, (float)Math.Sin(hy), 0f, (float)Math.Cos(hy));
            var qz = new Quaternion(0f, 0f, (float)Math.Sin(hz), (float)Math.Cos(hz));
            return qy * qx * qz;
        }
        public static Quaternion Euler(Vector3 euler) { return Euler(euler.x, euler.y, euler.z); }

        public static Quaternion AngleAxis(float angle, Vector3 axis)
        {
            Vector3 n = axis.normalized;
            if (n.sqrMagnitude == 0f) return identity;
            float h = angle * Rad * 0.5f;
            float s = (float)Math.Sin(h);
            return new Quaternion(n.x * s, n.y * s, n.z * s, (float)Math.Cos(h));
        }

        public static Quaternion Inverse(Quaternion q) { return new Quaternion(-q.x, -q.y, -q.z, q.w); }

        public Quaternion normalized
        {
            get
            {
                float m = (float)Math.Sqrt(Dot(this, this));
                if (m < 1e-12f) return identity;
                return new Quaternion(x / m, y / m, z / m, w / m);
            }
        }

        public Vector3 eulerAngles
        {
            get
            {
                Vector3 e;
                if (ValueBinding.nativeEulerAngles)
                {
                    ValueBinding.QuaternionEulerAngles(ref this, out e);
                    return e;
                }
                Quaternion q = normalized;
                // Rotation matrix entries needed for the z-x-y order (R = Ry * Rx * Rz).
                float m12 = 2f * (q.y * q.z - q.w * q.x);
                float m02 = 2f * (q.x * q.z + q.w * q.y);
                float m22 = 1f - 2f * (q.x * q.x + q.y * q.y);
                float m10 = 2f * (q.x * q.y + q.w * q.z);
                float m11 = 1f - 2f * (q.x * q.x + q.z * q.z);
                float m20 = 2f * (q.x * q.z - q.w * q.y);
                float m00 = 1f - 2f * (q.y * q.y + q.z * q.z);
                float sx = Math.Max(-1f, Math.Min(1f, -m12));
                float ex = (float)Math.Asin(sx);
                float ey, ez;
                if (Math.Abs(sx) < 0.9999f)
                {
                    ey = (float)Math.Atan2(m02, m22);
                    ez = (float)Math.Atan2(m10, m11);
                }
                else  // looking straight up or down: z folds into y
                {
                    ey = (float)Math.Atan2(-m20, m00);
                    ez = 0f;
                }
                return new Vector3(Wrap360(ex * Deg), Wrap360(ey * Deg), Wrap360(ez * Deg));
            }
            set { this = Euler(value); }
        }

        static float Wrap360(float degrees)
        {
            float d = degrees % 360f;
            if (d < 0f) d += 360f;
            if (d >= 360f - 1e-4f) d = 0f;  // rounding just below a full turn
            return d;
        }

        public override string ToString()
        {
            var c = System.Globalization.CultureInfo.InvariantCulture;
            return "(" + x.ToString("F5", c) + ", " + y.ToString("F5", c) + ", " + z.ToString("F5", c) + ", " + w.ToString("F5", c) + ")";
        }
    }

    // Which value-type operations run natively in this domain (set by the script bridge's
    // binders when they are registered), and the native entry points.
    static class ValueBinding
    {
        internal static bool nativeEuler, nativeEulerAngles, nativeAngle, nativeNormalize;

        // Bit 0 Quaternion.Euler, bit 1 eulerAngles, bit 2 Quaternion.Angle, bit 3
        // Vector3.normalized; the other operations keep their current setting.
        static void Use(int operations, int mask)
        {
            if ((mask & 1) != 0) nativeEuler = (operations & 1) != 0;
            if ((mask & 2) != 0) nativeEulerAngles = (operations & 2) != 0;
            if ((mask & 4) != 0) nativeAngle = (operations & 4) != 0;
            if ((mask & 8) != 0) nativeNormalize = (operations & 8) != 0;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void QuaternionEuler(float x, float y, float z, out Quaternion result);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void QuaternionEulerAngles(ref Quaternion q, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern float QuaternionAngle(ref Quaternion a, ref Quaternion b);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Vector3Normalized(ref Vector3 v, out Vector3 result);
    }
}
