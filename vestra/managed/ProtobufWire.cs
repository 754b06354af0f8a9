// The protocol-buffers wire format: reading from a byte range and writing into a growing buffer.
//
// Every read is checked against the end of the message being read (a nested message's length
// sets a narrower end), so truncated or malformed input fails with a ProtoException that gives
// the offset, never reads past the input, never allocates more than the input could hold, and
// never loops without consuming input. The acceptance rules follow the reference parser:
// varints of at most 10 bytes (bits past 64 dropped), tags of at most 5 bytes, lengths of at
// most 5 bytes below 2^31, field number 0 and wire types 6 and 7 refused, groups skipped only
// when their end tag matches, nesting (messages, map entries, groups) at most MaxDepth deep.
using System;
using System.Collections.Generic;
using System.Text;

namespace Vestra.Protobuf
{
    internal static class Wire
    {
        internal const int Varint = 0, Fixed64 = 1, LengthDelimited = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5;
        internal const int MaxDepth = 100;
        internal static readonly UTF8Encoding Utf8 = new UTF8Encoding(false, true);

        internal static string Name(int wireType)
        {
            switch (wireType)
            {
                case Varint: return "varint";
                case Fixed64: return "64-bit";
                case LengthDelimited: return "length-delimited";
                case StartGroup: return "start-group";
                case EndGroup: return "end-group";
                case Fixed32: return "32-bit";
                default: return "invalid wire type " + wireType;
            }
        }
    }

    internal sealed class ProtoReader
    {
        internal readonly byte[] Buffer;
        internal int Pos;
        internal int End;            // the end of the message being read
        internal readonly int Origin;  // where the input began; offsets are reported from here
        internal int Depth;
        internal bool Annotated;  // read with the readers that name the field and path of a failure

        internal ProtoReader(byte[] buffer, int offset, int count)
        {
            Buffer = buffer;
            Pos = offset;
            End = offset + count;
            Origin = offset;
        }

        internal ProtoException Fail(string problem, int at)
        {
            return new ProtoException(problem, at - Origin);
        }

        int Remaining { get { return End - Pos; } }

        // A field's tag: number << 3 | wire type, with number > 0 and a wire type below 6.
        internal uint ReadTag()
        {
            int p = Pos;
            if (p < End)
            {
                uint b = Buffer[p];
                if (b < 0x80 && b >= 8 && (b & 7) < 6)
                {
                    Pos = p + 1;
                    return b;
                }
            }
            return ReadTagSlow();
        }

        uint ReadTagSlow()
        {
            int start = Pos;
            uint tag = 0;
            for (int i = 0; ; i++)
            {
                if (Pos >= End) throw Fail("the input ends inside a field's tag", start);
                if (i == 5) throw Fail("malformed tag: more than 5 bytes", start);
                uint b = Buffer[Pos++];
                tag |= (b & 0x7F) << (7 * i);
                if (b < 0x80) break;
            }
            if ((tag >> 3) == 0) throw Fail("invalid tag: field number 0", start);
            if ((tag & 7) >= 6) throw Fail("invalid wire type " + (tag & 7) + " for field " + (tag >> 3), start);
            return tag;
        }

        internal ulong ReadVarint64()
        {
            byte[] b = Buffer;
            int p = Pos;
            if (p < End)
            {
                ulong x = b[p];
                if (x < 0x80)
                {
                    Pos = p + 1;
                    return x;
                }
                if (End - p >= 10)
                {
                    ulong result = x & 0x7F;
                    for (int i = 1; i < 10; i++)
                    {
                        x = b[p + i];
                        result |= (x & 0x7F) << (7 * i);
                        if (x < 0x80)
                        {
                            Pos = p + i + 1;
                            return result;
                        }
                    }
                    throw Fail("malformed varint: more than 10 bytes", p);
                }
            }
            return ReadVarint64Slow();
        }

        ulong ReadVarint64Slow()
        {
            int start = Pos;
            ulong result = 0;
            for (int i = 0; ; i++)
            {
                if (Pos >= End) throw Fail("the input ends inside a varint", start);
                if (i == 10) throw Fail("malformed varint: more than 10 bytes", start);
                ulong x = Buffer[Pos++];
                result |= (x & 0x7F) << (7 * i);
                if (x < 0x80) return result;
            }
        }

        internal uint ReadVarint32()
        {
            byte[] b = Buffer;
            int p = Pos;
            if (End - p >= 2)
            {
                uint x = b[p];
                if (x < 0x80)
                {
                    Pos = p + 1;
                    return x;
                }
                uint y = b[p + 1];
                if (y < 0x80)
                {
                    Pos = p + 2;
                    return (x & 0x7F) | y << 7;
                }
                if (End - p >= 10) return ReadVarint32Long(b, p, (x & 0x7F) | (y & 0x7F) << 7);
            }
            return (uint)ReadVarint64();
        }

        // The rest of a varint of more than two bytes at `p`, ten bytes being there, as 32 bits:
        // the value's low bits from the first five bytes, the bytes after them only looked at for
        // the end (a negative int32 takes ten).
        uint ReadVarint32Long(byte[] b, int p, uint low)
        {
            uint x = b[p + 2];
            low |= (x & 0x7F) << 14;
            if (x < 0x80)
            {
                Pos = p + 3;
                return low;
            }
            x = b[p + 3];
            low |= (x & 0x7F) << 21;
            if (x < 0x80)
            {
                Pos = p + 4;
                return low;
            }
            x = b[p + 4];
            low |= x << 28;
            for (int i = 4; i < 10; i++)
            {
                if (b[p + i] < 0x80)
                {
                    Pos = p + i + 1;
                    return low;
                }
            }
            throw Fail("malformed varint: more than 10 bytes", p);
        }

        // A length prefix: at most 5 bytes, below 2^31, and no more than what remains.
        internal int ReadLength()
        {
            int start = Pos;
            uint length;
            if (Pos < End && Buffer[Pos] < 0x80)
            {
                length = Buffer[Pos++];
            }
            else
            {
                length = 0;
                for (int i = 0; ; i++)
                {
                    if (Pos >= End) throw Fail("the input ends inside a length", start);
                    if (i == 5) throw Fail("malformed length: more than 5 bytes", start);
                    uint b = Buffer[Pos++];
                    length |= (b & 0x7F) << (7 * i);
                    if (b < 0x80)
                    {
                        if (i == 4 && b > 7) throw Fail("malformed length: 2 GiB or more", start);
                        break;
                    }
                }
            }
            if (length > (uint)(End - Pos))
                throw Fail("a length of " + length + " bytes runs past the end of the input or of the enclosing message (" +
                           (End - Pos) + " bytes remain): the input is truncated or is not this message", start);
            return (int)length;
        }

        void Need(int count, string what)
        {
            if (End - Pos < count)
                throw Fail("the input ends inside a " + what + " (" + count + " bytes needed, " + (End - Pos) + " remain)", Pos);
        }

        internal uint ReadFixed32()
        {
            if (End - Pos < 4) Need(4, "32-bit value");
            byte[] b = Buffer;
            int p = Pos;
            Pos = p + 4;
            return b[p] | (uint)b[p + 1] << 8 | (uint)b[p + 2] << 16 | (uint)b[p + 3] << 24;
        }

        internal ulong ReadFixed64()
        {
            if (End - Pos < 8) Need(8, "64-bit value");
            byte[] b = Buffer;
            int p = Pos;
            Pos = p + 8;
            uint lo = b[p] | (uint)b[p + 1] << 8 | (uint)b[p + 2] << 16 | (uint)b[p + 3] << 24;
            uint hi = b[p + 4] | (uint)b[p + 5] << 8 | (uint)b[p + 6] << 16 | (uint)b[p + 7] << 24;
            return (ulong)hi << 32 | lo;
        }

        // The scalar types, as the value codecs and the compiled field readers call them.
        internal int ReadInt32() { return (int)ReadVarint32(); }
        internal long ReadInt64() { return (long)ReadVarint64(); }
        internal int ReadSInt32()
        {
            uint n = ReadVarint32();
            return (int)(n >> 1) ^ -(int)(n & 1);
        }
        internal long ReadSInt64()
        {
            ulong n = ReadVarint64();
            return (long)(n >> 1) ^ -(long)(n & 1);
        }
        internal int ReadSFixed32() { return (int)ReadFixed32(); }
        internal long ReadSFixed64() { return (long)ReadFixed64(); }
        internal unsafe float ReadFloat()
        {
            if (End - Pos < 4) Need(4, "32-bit value");
            byte[] b = Buffer;
            int p = Pos;
            Pos = p + 4;
            uint bits = b[p] | (uint)b[p + 1] << 8 | (uint)b[p + 2] << 16 | (uint)b[p + 3] << 24;
            return *(float*)&bits;
        }
        internal unsafe double ReadDouble()
        {
            if (End - Pos < 8) Need(8, "64-bit value");
            byte[] b = Buffer;
            int p = Pos;
            Pos = p + 8;
            ulong bits = (ulong)(b[p + 4] | (uint)b[p + 5] << 8 | (uint)b[p + 6] << 16 | (uint)b[p + 7] << 24) << 32 |
                         (b[p] | (uint)b[p + 1] << 8 | (uint)b[p + 2] << 16 | (uint)b[p + 3] << 24);
            return *(double*)&bits;
        }
        internal bool ReadBool() { return ReadVarint64() != 0; }

        internal unsafe string ReadString()
        {
            int start = Pos, length;
            if (start < End && Buffer[start] < 0x80 && Buffer[start] < End - start)
            {
                length = Buffer[start++];  // a short length that fits, read here
                Pos = start;
            }
            else
            {
                length = ReadLength();
                start = Pos;
            }
            if (length == 0) return "";
            string s;
            fixed (byte* source = &Buffer[start])
            {
                // ASCII, the common case, is widened directly.
                int i = 0;
                while (i < length && source[i] < 0x80) i++;
                if (i == length)
                {
                    s = new string('\0', length);
                    fixed (char* target = s)
                    {
                        for (i = 0; i < length; i++) target[i] = (char)source[i];
                    }
                    Pos = start + length;
                    return s;
                }
            }
            try
            {
                s = Wire.Utf8.GetString(Buffer, start, length);
            }
            catch (DecoderFallbackException)
            {
                throw Fail("the text is not valid UTF-8", start);
            }
            Pos = start + length;
            return s;
        }

        internal byte[] ReadBytes()
        {
            int length = ReadLength();
            var bytes = new byte[length];
            System.Buffer.BlockCopy(Buffer, Pos, bytes, 0, length);
            Pos += length;
            return bytes;
        }

        // Packed runs of varints appended to a list, for the compiled readers (ProtobufReaders.cs):
        // the run's length is checked, the list gets room for the values that end in it, and
        // values of one byte are read here. `zigzag`: sint32 and sint64.
        internal void ReadPackedInt32(List<int> list, bool zigzag)
        {
            int old = BeginRun(list.Capacity - list.Count, list);
            byte[] b = Buffer;
            while (Pos < End)
            {
                int p = Pos;
                uint x = b[p];
                if (x < 0x80) Pos = p + 1;
                else x = ReadVarint32();
                list.Add(zigzag ? (int)(x >> 1) ^ -(int)(x & 1) : (int)x);
            }
            End = old;
        }

        internal void ReadPackedUInt32(List<uint> list)
        {
            int old = BeginRun(list.Capacity - list.Count, list);
            byte[] b = Buffer;
            while (Pos < End)
            {
                int p = Pos;
                uint x = b[p];
                if (x < 0x80) Pos = p + 1;
                else x = ReadVarint32();
                list.Add(x);
            }
            End = old;
        }

        internal void ReadPackedInt64(List<long> list, bool zigzag)
        {
            int old = BeginRun(list.Capacity - list.Count, list);
            byte[] b = Buffer;
            while (Pos < End)
            {
                int p = Pos;
                ulong x = b[p];
                if (x < 0x80) Pos = p + 1;
                else x = ReadVarint64();
                list.Add(zigzag ? (long)(x >> 1) ^ -(long)(x & 1) : (long)x);
            }
            End = old;
        }

        internal void ReadPackedUInt64(List<ulong> list)
        {
            int old = BeginRun(list.Capacity - list.Count, list);
            byte[] b = Buffer;
            while (Pos < End)
            {
                int p = Pos;
                ulong x = b[p];
                if (x < 0x80) Pos = p + 1;
                else x = ReadVarint64();
                list.Add(x);
            }
            End = old;
        }

        // The run's length read and set as the end (the old end returned); the list's room made
        // large enough for the varints that end in the run, `room` being what it has.
        int BeginRun<T>(int room, List<T> list)
        {
            int length = ReadLength();
            int count = CountVarints(length);
            if (room < count) list.Capacity = list.Count + count;
            int old = End;
            End = Pos + length;
            return old;
        }

        // How many varints end in the next `length` bytes (already checked by ReadLength).
        internal int CountVarints(int length)
        {
            byte[] b = Buffer;
            int count = length, p = Pos, end = Pos + length;  // less the bytes with the top bit set
            for (; p + 4 <= end; p += 4) count -= (b[p] >> 7) + (b[p + 1] >> 7) + (b[p + 2] >> 7) + (b[p + 3] >> 7);
            for (; p < end; p++) count -= b[p] >> 7;
            return count;
        }

        // Narrows the end to `length` bytes from here (already checked by ReadLength); returns the
        // old end for PopLimit.
        internal int PushLimit(int length)
        {
            int old = End;
            End = Pos + length;
            return old;
        }

        internal void PopLimit(int oldEnd)
        {
            End = oldEnd;
        }

        internal void EnterNested(int at)
        {
            if (++Depth > Wire.MaxDepth)
                throw Fail("messages nested more than " + Wire.MaxDepth + " levels deep", at);
        }

        // A nested message's length: checked, counted against the nesting limit, and set as the
        // end; returns the old end for EndNested.
        internal int BeginNested()
        {
            int at = Pos;
            int length = ReadLength();
            if (++Depth > Wire.MaxDepth)
                throw Fail("messages nested more than " + Wire.MaxDepth + " levels deep", at);
            int old = End;
            End = Pos + length;
            return old;
        }

        internal void EndNested(int oldEnd)
        {
            End = oldEnd;
            Depth--;
        }

        // Skips the value of a field whose tag was just read (at `tagAt`).
        internal void SkipField(uint tag, int tagAt)
        {
            switch ((int)(tag & 7))
            {
                case Wire.Varint:
                    ReadVarint64();
                    break;
                case Wire.Fixed64:
                    Need(8, "64-bit value");
                    Pos += 8;
                    break;
                case Wire.LengthDelimited:
                    int length = ReadLength();  // moves Pos past the length first
                    Pos += length;
                    break;
                case Wire.Fixed32:
                    Need(4, "32-bit value");
                    Pos += 4;
                    break;
                case Wire.StartGroup:
                    SkipGroup(tag >> 3, tagAt);
                    break;
                default:
                    throw Fail("an end-group tag (field " + (tag >> 3) + ") outside any group", tagAt);
            }
        }

        void SkipGroup(uint number, int startAt)
        {
            EnterNested(startAt);
            while (true)
            {
                if (Pos >= End) throw Fail("the group of field " + number + " has no end-group tag", startAt);
                int at = Pos;
                uint tag = ReadTag();
                if ((tag & 7) == Wire.EndGroup)
                {
                    if ((tag >> 3) != number)
                        throw Fail("the group of field " + number + " ends with the end-group tag of field " + (tag >> 3), at);
                    break;
                }
                SkipField(tag, at);
            }
            Depth--;
        }
    }

    internal sealed class ProtoWriter
    {
        internal byte[] Buffer;
        internal int Pos;
        internal int Depth;
        internal bool Annotated;  // written by the field codecs, which name the field and path of a failure

        internal ProtoWriter(int capacity)
        {
            Buffer = new byte[capacity];
        }

        void Grow(int need)
        {
            long size = Math.Max((long)Buffer.Length * 2, (long)Pos + need);
            if (size > 0x7FFFFFC7) size = 0x7FFFFFC7;  // the largest byte array
            if (size < (long)Pos + need)
                throw new ProtoException("the message is larger than 2 GiB, more than protocol buffers can hold", -1);
            var bigger = new byte[size];
            System.Buffer.BlockCopy(Buffer, 0, bigger, 0, Pos);
            Buffer = bigger;
        }

        internal void WriteByte(byte value)
        {
            if (Pos == Buffer.Length) Grow(1);
            Buffer[Pos++] = value;
        }

        internal void WriteVarint32(uint value) { WriteVarint64(value); }

        internal void WriteVarint64(ulong value)
        {
            if (Buffer.Length - Pos < 10) Grow(10);
            byte[] b = Buffer;
            int p = Pos;
            while (value >= 0x80)
            {
                b[p++] = (byte)(value | 0x80);
                value >>= 7;
            }
            b[p++] = (byte)value;
            Pos = p;
        }

        internal void WriteFixed32(uint value)
        {
            if (Buffer.Length - Pos < 4) Grow(4);
            byte[] b = Buffer;
            int p = Pos;
            b[p] = (byte)value;
            b[p + 1] = (byte)(value >> 8);
            b[p + 2] = (byte)(value >> 16);
            b[p + 3] = (byte)(value >> 24);
            Pos = p + 4;
        }

        internal void WriteFixed64(ulong value)
        {
            WriteFixed32((uint)value);
            WriteFixed32((uint)(value >> 32));
        }

        internal void WriteRaw(byte[] bytes, int offset, int count)
        {
            if (Buffer.Length - Pos < count) Grow(count);
            System.Buffer.BlockCopy(bytes, offset, Buffer, Pos, count);
            Pos += count;
        }

        internal void WriteBytes(byte[] bytes)
        {
            if (bytes == null)
            {
                WriteByte(0);
                return;
            }
            WriteVarint32((uint)bytes.Length);
            WriteRaw(bytes, 0, bytes.Length);
        }

        internal void WriteString(string text)
        {
            if (string.IsNullOrEmpty(text))
            {
                WriteByte(0);
                return;
            }
            int count;
            try
            {
                if (text.Length <= 42)
                {
                    // At most 126 bytes: the length takes one byte.
                    if (Buffer.Length - Pos < 1 + 3 * text.Length) Grow(1 + 3 * text.Length);
                    count = Wire.Utf8.GetBytes(text, 0, text.Length, Buffer, Pos + 1);
                    Buffer[Pos] = (byte)count;
                    Pos += 1 + count;
                    return;
                }
                count = Wire.Utf8.GetByteCount(text);
                WriteVarint32((uint)count);
                if (Buffer.Length - Pos < count) Grow(count);
                Wire.Utf8.GetBytes(text, 0, text.Length, Buffer, Pos);
            }
            catch (EncoderFallbackException)
            {
                throw new ProtoException("the text is not valid UTF-16 (it has an unpaired surrogate) and cannot be written as UTF-8", -1);
            }
            Pos += count;
        }

        // ---- fields, for the compiled writers (ProtobufWriters.cs) ----
        // Each writes the tag and the value, unless the value is the default (the Present forms:
        // unless it is null), as the field codecs do.

        void WriteTag(uint tag)
        {
            if (Buffer.Length - Pos < 15) Grow(15);  // a tag and a varint, or a tag and 8 bytes
            byte[] b = Buffer;
            int p = Pos;
            while (tag >= 0x80)
            {
                b[p++] = (byte)(tag | 0x80);
                tag >>= 7;
            }
            b[p] = (byte)tag;
            Pos = p + 1;
        }

        void PutVarint(ulong value)
        {
            byte[] b = Buffer;  // room made by WriteTag
            int p = Pos;
            while (value >= 0x80)
            {
                b[p++] = (byte)(value | 0x80);
                value >>= 7;
            }
            b[p] = (byte)value;
            Pos = p + 1;
        }

        void PutFixed32(uint value)
        {
            byte[] b = Buffer;  // room made by WriteTag
            int p = Pos;
            b[p] = (byte)value;
            b[p + 1] = (byte)(value >> 8);
            b[p + 2] = (byte)(value >> 16);
            b[p + 3] = (byte)(value >> 24);
            Pos = p + 4;
        }

        internal void WriteInt32Field(uint tag, int value)
        {
            if (value == 0) return;
            WriteTag(tag);
            PutVarint((ulong)(long)value);  // negative values sign-extended to 10 bytes
        }

        internal void WriteInt64Field(uint tag, long value)
        {
            if (value == 0) return;
            WriteTag(tag);
            PutVarint((ulong)value);
        }

        internal void WriteVarint32Field(uint tag, uint value)
        {
            if (value == 0) return;
            WriteTag(tag);
            PutVarint(value);
        }

        internal void WriteVarint64Field(uint tag, ulong value)
        {
            if (value == 0) return;
            WriteTag(tag);
            PutVarint(value);
        }

        internal void WriteSInt32Field(uint tag, int value)
        {
            if (value == 0) return;
            WriteTag(tag);
            PutVarint((uint)((value << 1) ^ (value >> 31)));
        }

        internal void WriteSInt64Field(uint tag, long value)
        {
            if (value == 0) return;
            WriteTag(tag);
            PutVarint((ulong)((value << 1) ^ (value >> 63)));
        }

        internal void WriteFixed32Field(uint tag, uint value)
        {
            if (value == 0) return;
            WriteTag(tag);
            PutFixed32(value);
        }

        internal void WriteSFixed32Field(uint tag, int value) { WriteFixed32Field(tag, (uint)value); }

        internal void WriteFixed64Field(uint tag, ulong value)
        {
            if (value == 0) return;
            WriteTag(tag);
            PutFixed32((uint)value);
            PutFixed32((uint)(value >> 32));
        }

        internal void WriteSFixed64Field(uint tag, long value) { WriteFixed64Field(tag, (ulong)value); }

        // Floating-point values by their bits: -0.0 is written, +0.0 is the default.
        internal unsafe void WriteFloatField(uint tag, float value) { WriteFixed32Field(tag, *(uint*)&value); }
        internal unsafe void WriteDoubleField(uint tag, double value) { WriteFixed64Field(tag, *(ulong*)&value); }

        internal void WriteBoolField(uint tag, bool value)
        {
            if (!value) return;
            WriteTag(tag);
            Buffer[Pos++] = 1;
        }

        internal void WriteStringField(uint tag, string value)
        {
            if (string.IsNullOrEmpty(value)) return;
            WriteTag(tag);
            WriteString(value);
        }

        internal void WriteStringPresentField(uint tag, string value)
        {
            if (value == null) return;
            WriteTag(tag);
            WriteString(value);
        }

        internal void WriteBytesField(uint tag, byte[] value)
        {
            if (value == null || value.Length == 0) return;
            WriteTag(tag);
            WriteBytes(value);
        }

        internal void WriteBytesPresentField(uint tag, byte[] value)
        {
            if (value == null) return;
            WriteTag(tag);
            WriteBytes(value);
        }

        // A nested message (not null) with its tag and length, counted against the nesting limit
        // as MessageCodec writes it.
        internal void WriteMessage(uint tag, MessageModel model, object value)
        {
            WriteTag(tag);
            if (++Depth > Wire.MaxDepth)
                throw new ProtoException("messages nested more than " + Wire.MaxDepth + " levels deep (does the object graph hold a cycle?)", -1);
            int mark = BeginLength();
            model.Write(this, value);
            EndLength(mark);
            Depth--;
        }

        // A length-delimited value: BeginLength reserves one byte for the length, EndLength
        // writes the length of what was written since, moving it when the length needs more.
        internal int BeginLength()
        {
            if (Pos == Buffer.Length) Grow(1);
            return Pos++;
        }

        internal void EndLength(int mark)
        {
            int length = Pos - mark - 1;
            if (length < 0x80)
            {
                Buffer[mark] = (byte)length;
                return;
            }
            int size = VarintSize((uint)length);
            if (Buffer.Length - Pos < size - 1) Grow(size - 1);
            System.Buffer.BlockCopy(Buffer, mark + 1, Buffer, mark + size, length);
            Pos += size - 1;
            uint value = (uint)length;
            int p = mark;
            while (value >= 0x80)
            {
                Buffer[p++] = (byte)(value | 0x80);
                value >>= 7;
            }
            Buffer[p] = (byte)value;
        }

        internal static int VarintSize(uint value)
        {
            if (value < 1u << 7) return 1;
            if (value < 1u << 14) return 2;
            if (value < 1u << 21) return 3;
            if (value < 1u << 28) return 4;
            return 5;
        }

        internal byte[] ToArray()
        {
            var bytes = new byte[Pos];
            System.Buffer.BlockCopy(Buffer, 0, bytes, 0, Pos);
            return bytes;
        }
    }
}
