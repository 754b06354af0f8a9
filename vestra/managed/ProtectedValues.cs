// Protected values: a value kept masked in memory, with a check that detects a change made
// from outside the program (a memory editor). One struct per type: int, bool, byte, long, sbyte,
// short, uint, ulong, ushort, char, string, float, decimal, double.
//
//   ProtectedInt gold = 100;              // masked with a fresh key at every write
//   gold += 5;                            // reads check, writes mask again
//   new ProtectedInt("42")                // the text constructor (the value's own parser)
//   gold.ToString()                       // the text form of the protected value ("105")
//
// Layout: the value's bits XOR a key that changes at every write, and a check computed from
// the bits, the key and a salt drawn once per domain. A read that finds the check broken calls
// ProtectedValues.TamperDetected (when set) and throws TamperedValueException. The all-zero
// struct (default) is the type's default value and passes the check.
using System;
using System.Globalization;
using System.Runtime.InteropServices;
using System.Threading;

namespace Vestra.Core
{
    public sealed class TamperedValueException : Exception
    {
        public TamperedValueException(string type)
            : base("The " + type + " was changed outside the program: its check does not match its value") { }
    }

    [StructLayout(LayoutKind.Explicit)]
    struct FloatBits
    {
        [FieldOffset(0)] float _f;
        [FieldOffset(0)] uint _u;
        internal static ulong Of(float f) { FloatBits b = new FloatBits(); b._f = f; return b._u; }
        internal static float From(ulong u) { FloatBits b = new FloatBits(); b._u = (uint)u; return b._f; }
    }

    public static class ProtectedValues
    {
        // Told the type name before a read of a tampered value throws.
        public static Action<string> TamperDetected;

        internal static readonly ulong Salt = Seed();
        static long _keys = DateTime.UtcNow.Ticks ^ Environment.TickCount;

        static ulong Seed()
        {
            byte[] b = Guid.NewGuid().ToByteArray();
            return BitConverter.ToUInt64(b, 0) | 1UL;
        }

        internal static ulong NextKey()
        {
            ulong x = (ulong)Interlocked.Increment(ref _keys) * 0x9E3779B97F4A7C15UL;
            x ^= x >> 31; x *= 0xBF58476D1CE4E5B9UL; x ^= x >> 29;
            return x == 0 ? 0x5851F42D4C957F2DUL : x;
        }

        static ulong Mix(ulong x)
        {
            x ^= x >> 33; x *= 0xFF51AFD7ED558CCDUL; x ^= x >> 33; x *= 0xC4CEB9FE1A85EC53UL; x ^= x >> 33;
            return x;
        }

        // Zero for the all-zero state.
        static readonly ulong SaltMix = Mix(Salt);
        internal static ulong Check(ulong bits, ulong key) { return Mix(bits * 0x9E3779B97F4A7C15UL + key * 0xD6E8FEB86659FD93UL + Salt) ^ SaltMix; }

        internal static void Fail(string type)
        {
            Action<string> told = TamperDetected;
            if (told != null) told(type);
            throw new TamperedValueException(type);
        }

        internal static char SingleChar(string text)
        {
            if (text == null) throw new ArgumentNullException("text");
            if (text.Length != 1) throw new FormatException("A protected char is built from a text of exactly one character, not \"" + text + "\"");
            return text[0];
        }
    }

    public struct ProtectedInt : IEquatable<ProtectedInt>
    {
        ulong _masked, _key, _check;

        public ProtectedInt(int value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedInt(string text) : this(int.Parse(text, NumberStyles.Integer, CultureInfo.InvariantCulture)) { }

        public int Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedInt");
                return (int)(uint)b;
            }
            set { Store(value); }
        }

        void Store(int v)
        {
            ulong b = (ulong)(uint)v;
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedInt(int value) { return new ProtectedInt(value); }
        public static implicit operator int(ProtectedInt value) { return value.Value; }
        public bool Equals(ProtectedInt other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedInt && Equals((ProtectedInt)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<int>.Format(Value); }
    }

    public struct ProtectedBool : IEquatable<ProtectedBool>
    {
        ulong _masked, _key, _check;

        public ProtectedBool(bool value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedBool(string text) : this(bool.Parse(text)) { }

        public bool Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedBool");
                return b != 0;
            }
            set { Store(value); }
        }

        void Store(bool v)
        {
            ulong b = v ? 1UL : 0UL;
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedBool(bool value) { return new ProtectedBool(value); }
        public static implicit operator bool(ProtectedBool value) { return value.Value; }
        public bool Equals(ProtectedBool other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedBool && Equals((ProtectedBool)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<bool>.Format(Value); }
    }

    public struct ProtectedByte : IEquatable<ProtectedByte>
    {
        ulong _masked, _key, _check;

        public ProtectedByte(byte value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedByte(string text) : this(byte.Parse(text, NumberStyles.Integer, CultureInfo.InvariantCulture)) { }

        public byte Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedByte");
                return (byte)b;
            }
            set { Store(value); }
        }

        void Store(byte v)
        {
            ulong b = (ulong)v;
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedByte(byte value) { return new ProtectedByte(value); }
        public static implicit operator byte(ProtectedByte value) { return value.Value; }
        public bool Equals(ProtectedByte other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedByte && Equals((ProtectedByte)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<byte>.Format(Value); }
    }

    public struct ProtectedLong : IEquatable<ProtectedLong>
    {
        ulong _masked, _key, _check;

        public ProtectedLong(long value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedLong(string text) : this(long.Parse(text, NumberStyles.Integer, CultureInfo.InvariantCulture)) { }

        public long Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedLong");
                return (long)b;
            }
            set { Store(value); }
        }

        void Store(long v)
        {
            ulong b = (ulong)v;
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedLong(long value) { return new ProtectedLong(value); }
        public static implicit operator long(ProtectedLong value) { return value.Value; }
        public bool Equals(ProtectedLong other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedLong && Equals((ProtectedLong)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<long>.Format(Value); }
    }

    public struct ProtectedSByte : IEquatable<ProtectedSByte>
    {
        ulong _masked, _key, _check;

        public ProtectedSByte(sbyte value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedSByte(string text) : this(sbyte.Parse(text, NumberStyles.Integer, CultureInfo.InvariantCulture)) { }

        public sbyte Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedSByte");
                return (sbyte)(byte)b;
            }
            set { Store(value); }
        }

        void Store(sbyte v)
        {
            ulong b = (ulong)(byte)v;
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedSByte(sbyte value) { return new ProtectedSByte(value); }
        public static implicit operator sbyte(ProtectedSByte value) { return value.Value; }
        public bool Equals(ProtectedSByte other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedSByte && Equals((ProtectedSByte)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<sbyte>.Format(Value); }
    }

    public struct ProtectedShort : IEquatable<ProtectedShort>
    {
        ulong _masked, _key, _check;

        public ProtectedShort(short value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedShort(string text) : this(short.Parse(text, NumberStyles.Integer, CultureInfo.InvariantCulture)) { }

        public short Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedShort");
                return (short)(ushort)b;
            }
            set { Store(value); }
        }

        void Store(short v)
        {
            ulong b = (ulong)(ushort)v;
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedShort(short value) { return new ProtectedShort(value); }
        public static implicit operator short(ProtectedShort value) { return value.Value; }
        public bool Equals(ProtectedShort other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedShort && Equals((ProtectedShort)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<short>.Format(Value); }
    }

    public struct ProtectedUInt : IEquatable<ProtectedUInt>
    {
        ulong _masked, _key, _check;

        public ProtectedUInt(uint value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedUInt(string text) : this(uint.Parse(text, NumberStyles.Integer, CultureInfo.InvariantCulture)) { }

        public uint Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedUInt");
                return (uint)b;
            }
            set { Store(value); }
        }

        void Store(uint v)
        {
            ulong b = (ulong)v;
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedUInt(uint value) { return new ProtectedUInt(value); }
        public static implicit operator uint(ProtectedUInt value) { return value.Value; }
        public bool Equals(ProtectedUInt other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedUInt && Equals((ProtectedUInt)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<uint>.Format(Value); }
    }

    public struct ProtectedULong : IEquatable<ProtectedULong>
    {
        ulong _masked, _key, _check;

        public ProtectedULong(ulong value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedULong(string text) : this(ulong.Parse(text, NumberStyles.Integer, CultureInfo.InvariantCulture)) { }

        public ulong Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedULong");
                return b;
            }
            set { Store(value); }
        }

        void Store(ulong v)
        {
            ulong b = v;
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedULong(ulong value) { return new ProtectedULong(value); }
        public static implicit operator ulong(ProtectedULong value) { return value.Value; }
        public bool Equals(ProtectedULong other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedULong && Equals((ProtectedULong)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<ulong>.Format(Value); }
    }

    public struct ProtectedUShort : IEquatable<ProtectedUShort>
    {
        ulong _masked, _key, _check;

        public ProtectedUShort(ushort value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedUShort(string text) : this(ushort.Parse(text, NumberStyles.Integer, CultureInfo.InvariantCulture)) { }

        public ushort Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedUShort");
                return (ushort)b;
            }
            set { Store(value); }
        }

        void Store(ushort v)
        {
            ulong b = (ulong)v;
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedUShort(ushort value) { return new ProtectedUShort(value); }
        public static implicit operator ushort(ProtectedUShort value) { return value.Value; }
        public bool Equals(ProtectedUShort other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedUShort && Equals((ProtectedUShort)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<ushort>.Format(Value); }
    }

    public struct ProtectedChar : IEquatable<ProtectedChar>
    {
        ulong _masked, _key, _check;

        public ProtectedChar(char value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedChar(string text) : this(ProtectedValues.SingleChar(text)) { }

        public char Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedChar");
                return (char)b;
            }
            set { Store(value); }
        }

        void Store(char v)
        {
            ulong b = (ulong)v;
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedChar(char value) { return new ProtectedChar(value); }
        public static implicit operator char(ProtectedChar value) { return value.Value; }
        public bool Equals(ProtectedChar other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedChar && Equals((ProtectedChar)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<char>.Format(Value); }
    }

    public struct ProtectedFloat : IEquatable<ProtectedFloat>
    {
        ulong _masked, _key, _check;

        public ProtectedFloat(float value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedFloat(string text) : this(FloatText.ParseFloat(text)) { }

        public float Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedFloat");
                return FloatBits.From(b);
            }
            set { Store(value); }
        }

        void Store(float v)
        {
            ulong b = FloatBits.Of(v);
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedFloat(float value) { return new ProtectedFloat(value); }
        public static implicit operator float(ProtectedFloat value) { return value.Value; }
        public bool Equals(ProtectedFloat other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedFloat && Equals((ProtectedFloat)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<float>.Format(Value); }
    }

    public struct ProtectedDouble : IEquatable<ProtectedDouble>
    {
        ulong _masked, _key, _check;

        public ProtectedDouble(double value) { _masked = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedDouble(string text) : this(FloatText.ParseDouble(text)) { }

        public double Value
        {
            get
            {
                ulong b = _masked ^ _key;
                if (ProtectedValues.Check(b, _key) != _check) ProtectedValues.Fail("ProtectedDouble");
                return BitConverter.Int64BitsToDouble((long)b);
            }
            set { Store(value); }
        }

        void Store(double v)
        {
            ulong b = (ulong)BitConverter.DoubleToInt64Bits(v);
            _key = ProtectedValues.NextKey();
            _masked = b ^ _key;
            _check = ProtectedValues.Check(b, _key);
        }

        public static implicit operator ProtectedDouble(double value) { return new ProtectedDouble(value); }
        public static implicit operator double(ProtectedDouble value) { return value.Value; }
        public bool Equals(ProtectedDouble other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedDouble && Equals((ProtectedDouble)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<double>.Format(Value); }
    }

    public struct ProtectedDecimal : IEquatable<ProtectedDecimal>
    {
        ulong _low, _high, _key, _check;

        public ProtectedDecimal(decimal value) { _low = 0; _high = 0; _key = 0; _check = 0; Store(value); }
        public ProtectedDecimal(string text) : this(decimal.Parse(text, NumberStyles.Number, CultureInfo.InvariantCulture)) { }

        public decimal Value
        {
            get
            {
                ulong low = _low ^ _key, high = _high ^ ~_key;
                if (ProtectedValues.Check(low ^ (high * 0x9E3779B97F4A7C15UL), _key) != _check) ProtectedValues.Fail("ProtectedDecimal");
                return new decimal(new int[] { (int)low, (int)(low >> 32), (int)high, (int)(high >> 32) });
            }
            set { Store(value); }
        }

        void Store(decimal v)
        {
            int[] p = decimal.GetBits(v);
            ulong low = (uint)p[0] | ((ulong)(uint)p[1] << 32), high = (uint)p[2] | ((ulong)(uint)p[3] << 32);
            _key = ProtectedValues.NextKey();
            _low = low ^ _key;
            _high = high ^ ~_key;
            _check = ProtectedValues.Check(low ^ (high * 0x9E3779B97F4A7C15UL), _key);
        }

        public static implicit operator ProtectedDecimal(decimal value) { return new ProtectedDecimal(value); }
        public static implicit operator decimal(ProtectedDecimal value) { return value.Value; }
        public bool Equals(ProtectedDecimal other) { return Value.Equals(other.Value); }
        public override bool Equals(object other) { return other is ProtectedDecimal && Equals((ProtectedDecimal)other); }
        public override int GetHashCode() { return Value.GetHashCode(); }
        public override string ToString() { return TextOf<decimal>.Format(Value); }
    }

    // The all-zero struct holds null. Its text form is the text itself ("null" for none).
    public struct ProtectedString : IEquatable<ProtectedString>
    {
        char[] _masked;
        ulong _key, _check;

        public ProtectedString(string value) { _masked = null; _key = 0; _check = 0; Store(value); }

        public string Value
        {
            get
            {
                if (_masked == null)
                {
                    if (_check != 0) ProtectedValues.Fail("ProtectedString");
                    return null;
                }
                char[] plain = new char[_masked.Length];
                ulong h = (ulong)_masked.Length + 1;
                for (int i = 0; i < plain.Length; ++i)
                {
                    plain[i] = (char)(_masked[i] ^ (char)(_key >> ((i & 3) * 16)));
                    h = h * 0x100000001B3UL ^ plain[i];
                }
                if (ProtectedValues.Check(h, _key) != _check) ProtectedValues.Fail("ProtectedString");
                return new string(plain);
            }
            set { Store(value); }
        }

        void Store(string v)
        {
            if (v == null) { _masked = null; _key = 0; _check = 0; return; }
            _key = ProtectedValues.NextKey();
            char[] masked = new char[v.Length];
            ulong h = (ulong)v.Length + 1;
            for (int i = 0; i < v.Length; ++i)
            {
                masked[i] = (char)(v[i] ^ (char)(_key >> ((i & 3) * 16)));
                h = h * 0x100000001B3UL ^ v[i];
            }
            _masked = masked;
            _check = ProtectedValues.Check(h, _key);
        }

        public static implicit operator ProtectedString(string value) { return new ProtectedString(value); }
        public static implicit operator string(ProtectedString value) { return value.Value; }
        public bool Equals(ProtectedString other) { return string.Equals(Value, other.Value); }
        public override bool Equals(object other) { return other is ProtectedString && Equals((ProtectedString)other); }
        public override int GetHashCode() { string v = Value; return v == null ? 0 : v.GetHashCode(); }
        public override string ToString() { return TextOf<string>.Format(Value); }
    }
}
