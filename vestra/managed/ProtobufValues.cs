// The protocol-buffers value types: how one value of each scalar type, of an enum and of a
// nested message is read and written. Fields (ProtobufFields.cs) combine them with a member's
// accessors.
using System;
using System.Collections.Generic;
using System.Reflection.Emit;

namespace Vestra.Protobuf
{
    internal abstract class ValueCodec<T>
    {
        internal readonly int WireType;
        internal readonly string ProtoType;

        protected ValueCodec(int wireType, string protoType)
        {
            WireType = wireType;
            ProtoType = protoType;
        }

        internal abstract T Read(ProtoReader r);
        // A value read where the field already holds one: messages merge, the rest replace.
        internal virtual T Merge(ProtoReader r, T existing) { return Read(r); }
        internal abstract void Write(ProtoWriter w, T value);
        // Whether a field without explicit presence leaves the value out.
        internal abstract bool IsDefault(T value);
        // The value of a map key or value that an entry leaves out.
        internal virtual T Absent() { return default(T); }
        // Whether repeated values of this type can be packed.
        internal bool Packable { get { return WireType != Wire.LengthDelimited; } }
        // Bytes of each value when all take the same number (fixed-size values), else 0.
        internal virtual int FixedSize { get { return 0; } }
        // The ProtoReader method that reads a value of this type, for compiled field readers;
        // null when there is none.
        internal virtual string ReaderMethod { get { return null; } }
        // The model of a message type, else null.
        internal virtual MessageModel Nested { get { return null; } }
    }

    internal sealed class Int32Codec : ValueCodec<int>
    {
        internal static readonly Int32Codec Instance = new Int32Codec();
        Int32Codec() : base(Wire.Varint, "int32") { }
        internal override int Read(ProtoReader r) { return r.ReadInt32(); }
        internal override string ReaderMethod { get { return "ReadInt32"; } }
        internal override void Write(ProtoWriter w, int value)
        {
            if (value >= 0) w.WriteVarint32((uint)value);
            else w.WriteVarint64((ulong)(long)value);  // sign-extended to 10 bytes
        }
        internal override bool IsDefault(int value) { return value == 0; }
    }

    internal sealed class Int64Codec : ValueCodec<long>
    {
        internal static readonly Int64Codec Instance = new Int64Codec();
        Int64Codec() : base(Wire.Varint, "int64") { }
        internal override long Read(ProtoReader r) { return r.ReadInt64(); }
        internal override string ReaderMethod { get { return "ReadInt64"; } }
        internal override void Write(ProtoWriter w, long value) { w.WriteVarint64((ulong)value); }
        internal override bool IsDefault(long value) { return value == 0; }
    }

    internal sealed class UInt32Codec : ValueCodec<uint>
    {
        internal static readonly UInt32Codec Instance = new UInt32Codec();
        UInt32Codec() : base(Wire.Varint, "uint32") { }
        internal override uint Read(ProtoReader r) { return r.ReadVarint32(); }
        internal override string ReaderMethod { get { return "ReadVarint32"; } }
        internal override void Write(ProtoWriter w, uint value) { w.WriteVarint32(value); }
        internal override bool IsDefault(uint value) { return value == 0; }
    }

    internal sealed class UInt64Codec : ValueCodec<ulong>
    {
        internal static readonly UInt64Codec Instance = new UInt64Codec();
        UInt64Codec() : base(Wire.Varint, "uint64") { }
        internal override ulong Read(ProtoReader r) { return r.ReadVarint64(); }
        internal override string ReaderMethod { get { return "ReadVarint64"; } }
        internal override void Write(ProtoWriter w, ulong value) { w.WriteVarint64(value); }
        internal override bool IsDefault(ulong value) { return value == 0; }
    }

    internal sealed class SInt32Codec : ValueCodec<int>
    {
        internal static readonly SInt32Codec Instance = new SInt32Codec();
        SInt32Codec() : base(Wire.Varint, "sint32") { }
        internal override int Read(ProtoReader r) { return r.ReadSInt32(); }
        internal override string ReaderMethod { get { return "ReadSInt32"; } }
        internal override void Write(ProtoWriter w, int value) { w.WriteVarint32((uint)((value << 1) ^ (value >> 31))); }
        internal override bool IsDefault(int value) { return value == 0; }
    }

    internal sealed class SInt64Codec : ValueCodec<long>
    {
        internal static readonly SInt64Codec Instance = new SInt64Codec();
        SInt64Codec() : base(Wire.Varint, "sint64") { }
        internal override long Read(ProtoReader r) { return r.ReadSInt64(); }
        internal override string ReaderMethod { get { return "ReadSInt64"; } }
        internal override void Write(ProtoWriter w, long value) { w.WriteVarint64((ulong)((value << 1) ^ (value >> 63))); }
        internal override bool IsDefault(long value) { return value == 0; }
    }

    internal sealed class Fixed32Codec : ValueCodec<uint>
    {
        internal static readonly Fixed32Codec Instance = new Fixed32Codec();
        Fixed32Codec() : base(Wire.Fixed32, "fixed32") { }
        internal override uint Read(ProtoReader r) { return r.ReadFixed32(); }
        internal override string ReaderMethod { get { return "ReadFixed32"; } }
        internal override void Write(ProtoWriter w, uint value) { w.WriteFixed32(value); }
        internal override bool IsDefault(uint value) { return value == 0; }
        internal override int FixedSize { get { return 4; } }
    }

    internal sealed class Fixed64Codec : ValueCodec<ulong>
    {
        internal static readonly Fixed64Codec Instance = new Fixed64Codec();
        Fixed64Codec() : base(Wire.Fixed64, "fixed64") { }
        internal override ulong Read(ProtoReader r) { return r.ReadFixed64(); }
        internal override string ReaderMethod { get { return "ReadFixed64"; } }
        internal override void Write(ProtoWriter w, ulong value) { w.WriteFixed64(value); }
        internal override bool IsDefault(ulong value) { return value == 0; }
        internal override int FixedSize { get { return 8; } }
    }

    internal sealed class SFixed32Codec : ValueCodec<int>
    {
        internal static readonly SFixed32Codec Instance = new SFixed32Codec();
        SFixed32Codec() : base(Wire.Fixed32, "sfixed32") { }
        internal override int Read(ProtoReader r) { return r.ReadSFixed32(); }
        internal override string ReaderMethod { get { return "ReadSFixed32"; } }
        internal override void Write(ProtoWriter w, int value) { w.WriteFixed32((uint)value); }
        internal override bool IsDefault(int value) { return value == 0; }
        internal override int FixedSize { get { return 4; } }
    }

    internal sealed class SFixed64Codec : ValueCodec<long>
    {
        internal static readonly SFixed64Codec Instance = new SFixed64Codec();
        SFixed64Codec() : base(Wire.Fixed64, "sfixed64") { }
        internal override long Read(ProtoReader r) { return r.ReadSFixed64(); }
        internal override string ReaderMethod { get { return "ReadSFixed64"; } }
        internal override void Write(ProtoWriter w, long value) { w.WriteFixed64((ulong)value); }
        internal override bool IsDefault(long value) { return value == 0; }
        internal override int FixedSize { get { return 8; } }
    }

    // Floating-point values keep their bits: -0.0 is written (only +0.0 is the default), NaN
    // payloads survive.
    internal sealed unsafe class FloatCodec : ValueCodec<float>
    {
        internal static readonly FloatCodec Instance = new FloatCodec();
        FloatCodec() : base(Wire.Fixed32, "float") { }
        internal override float Read(ProtoReader r) { return r.ReadFloat(); }
        internal override string ReaderMethod { get { return "ReadFloat"; } }
        internal override void Write(ProtoWriter w, float value) { w.WriteFixed32(*(uint*)&value); }
        internal override bool IsDefault(float value) { return *(uint*)&value == 0; }
        internal override int FixedSize { get { return 4; } }
    }

    internal sealed class DoubleCodec : ValueCodec<double>
    {
        internal static readonly DoubleCodec Instance = new DoubleCodec();
        DoubleCodec() : base(Wire.Fixed64, "double") { }
        internal override double Read(ProtoReader r) { return r.ReadDouble(); }
        internal override string ReaderMethod { get { return "ReadDouble"; } }
        internal override void Write(ProtoWriter w, double value) { w.WriteFixed64((ulong)BitConverter.DoubleToInt64Bits(value)); }
        internal override bool IsDefault(double value) { return BitConverter.DoubleToInt64Bits(value) == 0; }
        internal override int FixedSize { get { return 8; } }
    }

    // Any non-zero varint reads as true; true is written as 1.
    internal sealed class BoolCodec : ValueCodec<bool>
    {
        internal static readonly BoolCodec Instance = new BoolCodec();
        BoolCodec() : base(Wire.Varint, "bool") { }
        internal override bool Read(ProtoReader r) { return r.ReadBool(); }
        internal override string ReaderMethod { get { return "ReadBool"; } }
        internal override void Write(ProtoWriter w, bool value) { w.WriteByte(value ? (byte)1 : (byte)0); }
        internal override bool IsDefault(bool value) { return !value; }
    }

    // UTF-8 text, checked both ways; null is written as the empty text.
    internal sealed class StringCodec : ValueCodec<string>
    {
        internal static readonly StringCodec Instance = new StringCodec();
        StringCodec() : base(Wire.LengthDelimited, "string") { }
        internal override string Read(ProtoReader r) { return r.ReadString(); }
        internal override string ReaderMethod { get { return "ReadString"; } }
        internal override void Write(ProtoWriter w, string value) { w.WriteString(value); }
        internal override bool IsDefault(string value) { return string.IsNullOrEmpty(value); }
        internal override string Absent() { return ""; }
    }

    internal sealed class BytesCodec : ValueCodec<byte[]>
    {
        internal static readonly BytesCodec Instance = new BytesCodec();
        BytesCodec() : base(Wire.LengthDelimited, "bytes") { }
        internal override byte[] Read(ProtoReader r) { return r.ReadBytes(); }
        internal override string ReaderMethod { get { return "ReadBytes"; } }
        internal override void Write(ProtoWriter w, byte[] value) { w.WriteBytes(value); }
        internal override bool IsDefault(byte[] value) { return value == null || value.Length == 0; }
        internal override byte[] Absent() { return new byte[0]; }
    }

    // An enum is an int32 on the wire (negative values take 10 bytes); values the enum does not
    // declare are kept as they are (open enums).
    internal sealed class EnumCodec<TEnum> : ValueCodec<TEnum> where TEnum : struct
    {
        static readonly Func<int, TEnum> FromInt = Convert<int, TEnum>();
        static readonly Func<TEnum, int> ToInt = Convert<TEnum, int>();

        internal EnumCodec() : base(Wire.Varint, "enum " + typeof(TEnum).FullName) { }

        // An enum and its underlying integer are the same value on the evaluation stack.
        static Func<A, B> Convert<A, B>()
        {
            Type underlying = Enum.GetUnderlyingType(typeof(TEnum));
            var method = new DynamicMethod("convert", typeof(B), new[] { typeof(A) }, typeof(EnumCodec<TEnum>).Module, true);
            ILGenerator il = method.GetILGenerator();
            il.Emit(OpCodes.Ldarg_0);
            if (typeof(B) == typeof(int)) il.Emit(OpCodes.Conv_I4);
            else if (underlying == typeof(sbyte)) il.Emit(OpCodes.Conv_I1);
            else if (underlying == typeof(byte)) il.Emit(OpCodes.Conv_U1);
            else if (underlying == typeof(short)) il.Emit(OpCodes.Conv_I2);
            else if (underlying == typeof(ushort)) il.Emit(OpCodes.Conv_U2);
            else if (underlying == typeof(long)) il.Emit(OpCodes.Conv_I8);
            else if (underlying == typeof(ulong)) il.Emit(OpCodes.Conv_I8);
            il.Emit(OpCodes.Ret);
            return (Func<A, B>)method.CreateDelegate(typeof(Func<A, B>));
        }

        internal override TEnum Read(ProtoReader r) { return FromInt((int)r.ReadVarint32()); }
        internal override void Write(ProtoWriter w, TEnum value)
        {
            int n = ToInt(value);
            if (n >= 0) w.WriteVarint32((uint)n);
            else w.WriteVarint64((ulong)(long)n);
        }
        internal override bool IsDefault(TEnum value) { return ToInt(value) == 0; }
    }

    // A nested message: length-delimited, read into the field's message when it has one.
    internal sealed class MessageCodec<T> : ValueCodec<T> where T : class
    {
        readonly MessageModel _model;

        internal MessageCodec(MessageModel model) : base(Wire.LengthDelimited, "message " + model.Type.FullName)
        {
            _model = model;
        }

        internal override MessageModel Nested { get { return _model; } }

        internal override T Read(ProtoReader r) { return (T)_model.ReadNested(r, null); }
        internal override T Merge(ProtoReader r, T existing) { return (T)_model.ReadNested(r, existing); }
        internal override void Write(ProtoWriter w, T value)
        {
            if (++w.Depth > Wire.MaxDepth)
                throw new ProtoException("messages nested more than " + Wire.MaxDepth + " levels deep (does the object graph hold a cycle?)", -1);
            int mark = w.BeginLength();
            if (value != null) _model.Write(w, value);
            w.EndLength(mark);
            w.Depth--;
        }
        internal override bool IsDefault(T value) { return value == null; }
        internal override T Absent() { return (T)_model.Create(); }
    }

    // Map keys in the order of deterministic output: numbers by value, false before true, text
    // by its UTF-8 bytes (which is code point order, not UTF-16 order).
    internal static class KeyOrder<K>
    {
        internal static readonly IComparer<K> Instance =
            typeof(K) == typeof(string) ? (IComparer<K>)(object)Utf8Order.Instance : Comparer<K>.Default;
    }

    internal sealed class Utf8Order : IComparer<string>
    {
        internal static readonly Utf8Order Instance = new Utf8Order();

        public int Compare(string a, string b)
        {
            int n = Math.Min(a.Length, b.Length);
            for (int i = 0; i < n; i++)
            {
                char x = a[i], y = b[i];
                if (x != y) return Rank(x) - Rank(y);
            }
            return a.Length - b.Length;
        }

        // Surrogates (U+D800 to U+DFFF) stand for code points above U+FFFF: move them above
        // U+E000 to U+FFFF, which move down to make room.
        static int Rank(char c)
        {
            if (c < 0xD800) return c;
            if (c >= 0xE000) return c - 0x800;
            return c + 0x2000;
        }
    }
}
