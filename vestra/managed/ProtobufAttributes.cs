// Protocol buffers for scripts: the attributes that describe a message class, the formats of its
// integer fields, the interface of messages that keep the fields they do not know, and the
// failure raised for a bad input. The serializer itself is Vestra.Protobuf.Serializer
// (ProtobufSerializer.cs); docs/protobuf.md has the whole picture.
using System;
using System.Text;

namespace Vestra.Protobuf
{
    // Marks a class as a protocol-buffers message. Its fields and properties marked with
    // [ProtoField(n)], those of its base classes included, are the message's fields.
    [AttributeUsage(AttributeTargets.Class, Inherited = false, AllowMultiple = false)]
    public sealed class ProtoMessageAttribute : Attribute
    {
    }

    // How an integer field is written. Default: int32, int64, uint32, uint64 (varints; enums too).
    // ZigZag: sint32, sint64 (signed types only). Fixed: fixed32, fixed64 for uint and ulong,
    // sfixed32, sfixed64 for int and long.
    public enum ProtoFormat
    {
        Default = 0,
        ZigZag = 1,
        Fixed = 2,
    }

    // One field of a message: a field or a property (with a getter and a setter) of any
    // visibility. Number is the field number (1 to 536870911, not 19000 to 19999).
    [AttributeUsage(AttributeTargets.Field | AttributeTargets.Property, Inherited = true, AllowMultiple = false)]
    public sealed class ProtoFieldAttribute : Attribute
    {
        public ProtoFieldAttribute(int number)
        {
            Number = number;
            Packed = true;
        }

        public int Number { get; private set; }
        // The integer format of the field, of the elements of a repeated field, of a map's values.
        public ProtoFormat Format { get; set; }
        // The integer format of a map's keys.
        public ProtoFormat KeyFormat { get; set; }
        // Repeated numbers, truth values and enums are written packed (one length-delimited run)
        // unless this is false; reading accepts both forms either way.
        public bool Packed { get; set; }
        // A string or bytes field with explicit presence (a proto3 `optional` field): written
        // whenever it is not null, also when empty. Nullable value types always have it; message
        // fields always have it (written when not null).
        public bool Optional { get; set; }
    }

    // A message that keeps the fields it does not know: reading stores each unknown field's bytes
    // (tag and value, as they came) in UnknownFields, in the order they came, after any already
    // there; writing appends them after the known fields. Classes without it drop unknown fields.
    public interface IExtensibleMessage
    {
        byte[] UnknownFields { get; set; }
    }

    // A protocol-buffers input that cannot be read (or a value that cannot be written). Offset is
    // the byte offset of the problem from the start of the input (-1 when writing); FieldPath is
    // where it lies, from the top-level message ("records[3].items[0].name").
    public sealed class ProtoException : Exception
    {
        readonly string _problem;
        string _field;
        string _path = "";
        string _root;

        internal ProtoException(string problem, int offset)
        {
            _problem = problem;
            Offset = offset;
        }

        public int Offset { get; private set; }
        public string FieldPath { get { return _path; } }
        public string Problem { get { return _problem; } }

        public override string Message
        {
            get
            {
                var text = new StringBuilder("protobuf: ");
                text.Append(_problem);
                if (Offset >= 0) text.Append(" at offset ").Append(Offset);
                if (_field != null) text.Append(", in ").Append(_field);
                if (_root != null)
                {
                    text.Append(_path.Length > 0 ? ", path " : ", in the top level of ").Append(_root);
                    if (_path.Length > 0) text.Append('.').Append(_path);
                }
                return text.ToString();
            }
        }

        internal bool HasField { get { return _field != null; } }
        // Set by a repeated field or map that entered its own segment (with the element's index
        // or key) while writing, so that the message around it does not enter the name again.
        internal bool SegmentAdded;
        internal void SetField(string field) { _field = field; }
        internal void Enter(string segment)
        {
            if (string.IsNullOrEmpty(segment)) return;
            _path = _path.Length == 0 ? segment : segment + "." + _path;
        }
        internal void SetRoot(string typeName) { if (_root == null) _root = typeName; }
    }
}
