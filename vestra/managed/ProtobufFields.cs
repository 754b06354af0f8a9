// The fields of a message: one member of the class with its value type and its number. Each kind
// (singular, optional, repeated as a list or an array, map) reads one occurrence from the wire
// and writes the member's value. Members are reached through compiled accessors (ProtobufModel.cs).
using System;
using System.Collections.Generic;
using System.Reflection;

namespace Vestra.Protobuf
{
    // The occurrences a message's compiled reader handles without calling the field: a scalar,
    // text or bytes stored in the member (Scalar), a message merged into the member's (Message),
    // a message appended to a List<T> member (MessageList), a packed run of integers appended to
    // a List<T> member (PackedList).
    internal enum FastRead { None, Scalar, Message, MessageList, PackedList }

    internal abstract class FieldCodec
    {
        internal readonly int Number;
        internal readonly string Name;
        internal string Description;  // "field 'name' (2, string) of Some.Type"
        internal int Slot = -1;        // an array field's slot in the read's scratch space
        // What the message's compiled reader (ProtobufReaders.cs) reads itself, for occurrences
        // with FastTag; other occurrences go through Read.
        internal FastRead Fast;
        internal MemberInfo Member;
        internal MethodInfo ScalarRead;  // Scalar, PackedList: the ProtoReader method that reads the value or run
        internal bool ZigZag;            // PackedList: the run is of sint32 or sint64
        // Scalar fields without a nullable member: the ProtoWriter method that writes the field
        // (ProtobufWriters.cs).
        internal MethodInfo WriteMethod;
        internal MessageModel Nested;    // FastRead.Message, FastRead.MessageList: the message's model
        internal uint FastTag;

        protected FieldCodec(int number, string name)
        {
            Number = number;
            Name = name;
        }

        internal abstract string ProtoType { get; }
        // Reads one occurrence with the given wire type; false when the field does not take that
        // wire type (the occurrence is then an unknown field).
        internal abstract bool Read(ProtoReader r, object message, int wireType, object[] scratch);
        internal abstract void Write(ProtoWriter w, object message);
        // Whether a read gathers the field's values in scratch space (arrays) and stores them
        // when the message is complete (Finish).
        internal virtual bool GathersInScratch { get { return false; } }
        internal virtual void Finish(object message, object[] scratch) { }
        // The path segment of the occurrence being read: the name, with the index of the element
        // or map entry for repeated fields and maps.
        internal virtual string Segment(object message, object[] scratch) { return Name; }

        protected static uint Tag(int number, int wireType) { return (uint)number << 3 | (uint)wireType; }
    }

    // A value without explicit presence (written unless it is the default), or a message, string
    // or bytes with it (written unless null). A message read where one is present merges into it.
    internal sealed class SingularField<T> : FieldCodec
    {
        readonly ValueCodec<T> _codec;
        readonly Func<object, T> _get;
        readonly Action<object, T> _set;
        readonly uint _tag;
        readonly bool _merges;
        readonly bool _explicit;

        internal SingularField(int number, string name, ValueCodec<T> codec, Func<object, T> get, Action<object, T> set,
                               bool merges, bool explicitPresence) : base(number, name)
        {
            _codec = codec;
            _get = get;
            _set = set;
            _tag = Tag(number, codec.WireType);
            _merges = merges;
            _explicit = explicitPresence;
        }

        internal override string ProtoType { get { return (_explicit && !_merges ? "optional " : "") + _codec.ProtoType; } }

        internal override bool Read(ProtoReader r, object message, int wireType, object[] scratch)
        {
            if (wireType != _codec.WireType) return false;
            _set(message, _merges ? _codec.Merge(r, _get(message)) : _codec.Read(r));
            return true;
        }

        internal override void Write(ProtoWriter w, object message)
        {
            T value = _get(message);
            if (_explicit ? value == null : _codec.IsDefault(value)) return;
            w.WriteVarint32(_tag);
            _codec.Write(w, value);
        }
    }

    // A nullable value type: explicit presence, written whenever it has a value.
    internal sealed class OptionalField<T> : FieldCodec where T : struct
    {
        readonly ValueCodec<T> _codec;
        readonly Func<object, T?> _get;
        readonly Action<object, T?> _set;
        readonly uint _tag;

        internal OptionalField(int number, string name, ValueCodec<T> codec, Func<object, T?> get, Action<object, T?> set)
            : base(number, name)
        {
            _codec = codec;
            _get = get;
            _set = set;
            _tag = Tag(number, codec.WireType);
        }

        internal override string ProtoType { get { return "optional " + _codec.ProtoType; } }

        internal override bool Read(ProtoReader r, object message, int wireType, object[] scratch)
        {
            if (wireType != _codec.WireType) return false;
            _set(message, _codec.Read(r));
            return true;
        }

        internal override void Write(ProtoWriter w, object message)
        {
            T? value = _get(message);
            if (!value.HasValue) return;
            w.WriteVarint32(_tag);
            _codec.Write(w, value.GetValueOrDefault());
        }
    }

    // Reading and writing the elements of a repeated field, for lists and arrays alike.
    internal static class Repeated<T>
    {
        // One occurrence: a single element in the element's wire type, or a packed run of them.
        internal static bool Read(ProtoReader r, ValueCodec<T> codec, int wireType, List<T> list)
        {
            if (wireType == codec.WireType)
            {
                list.Add(codec.Read(r));
                return true;
            }
            if (wireType != Wire.LengthDelimited || !codec.Packable) return false;
            int length = r.ReadLength();
            // Room for the whole run at once: fixed-size values divide the length, varints are
            // counted by their last bytes. Never more than the input holds.
            int size = codec.FixedSize;
            int count = size > 1 ? length / size : size == 0 ? r.CountVarints(length) : 0;
            if (list.Capacity - list.Count < count) list.Capacity = list.Count + count;
            int old = r.PushLimit(length);
            while (r.Pos < r.End) list.Add(codec.Read(r));
            r.PopLimit(old);
            return true;
        }

        internal static bool Read(ProtoReader r, ValueCodec<T> codec, int wireType, ICollection<T> target)
        {
            var list = target as List<T>;
            if (list != null) return Read(r, codec, wireType, list);
            if (wireType == codec.WireType)
            {
                target.Add(codec.Read(r));
                return true;
            }
            if (wireType != Wire.LengthDelimited || !codec.Packable) return false;
            int length = r.ReadLength();
            int old = r.PushLimit(length);
            while (r.Pos < r.End) target.Add(codec.Read(r));
            r.PopLimit(old);
            return true;
        }

        internal static void Write(ProtoWriter w, ValueCodec<T> codec, int number, bool packed, IList<T> items, string name)
        {
            int count = items.Count;
            if (count == 0) return;
            int i = 0;
            try
            {
                if (packed && codec.Packable)
                {
                    w.WriteVarint32((uint)number << 3 | Wire.LengthDelimited);
                    int mark = w.BeginLength();
                    for (; i < count; i++) codec.Write(w, items[i]);
                    w.EndLength(mark);
                    return;
                }
                uint tag = (uint)number << 3 | (uint)codec.WireType;
                for (; i < count; i++)
                {
                    T item = items[i];
                    if (item == null) throw new ProtoException("a repeated field cannot hold null (element " + i + ")", -1);
                    w.WriteVarint32(tag);
                    codec.Write(w, item);
                }
            }
            catch (ProtoException e)
            {
                e.Enter(name + "[" + i + "]");
                e.SegmentAdded = true;
                throw;
            }
        }
    }

    // What the repeated fields share: the element codec, the member's accessors, and packing
    // (asked for, and possible for the element type).
    internal abstract class RepeatedField<T> : FieldCodec
    {
        protected readonly ValueCodec<T> _codec;
        protected readonly Func<object, object> _get;
        protected readonly Action<object, object> _set;
        protected readonly bool _packed;

        protected RepeatedField(int number, string name, ValueCodec<T> codec, Func<object, object> get, Action<object, object> set, bool packed)
            : base(number, name)
        {
            _codec = codec;
            _get = get;
            _set = set;
            _packed = packed && codec.Packable;
        }

        internal override string ProtoType { get { return "repeated " + _codec.ProtoType + (_packed ? " (packed)" : ""); } }
    }

    // A repeated field held in a List<T> (or a member typed IList<T>, ICollection<T>,
    // IEnumerable<T>): a new list is made when the member is null; elements are appended.
    internal sealed class ListField<T> : RepeatedField<T>
    {
        internal ListField(int number, string name, ValueCodec<T> codec, Func<object, object> get, Action<object, object> set, bool packed)
            : base(number, name, codec, get, set, packed) { }

        ICollection<T> Target(object message)
        {
            object value = _get(message);
            if (value != null) return (ICollection<T>)value;
            var list = new List<T>();
            _set(message, list);
            return list;
        }

        internal override bool Read(ProtoReader r, object message, int wireType, object[] scratch)
        {
            object value = _get(message);
            var list = value as List<T>;
            if (list != null) return Repeated<T>.Read(r, _codec, wireType, list);
            return Repeated<T>.Read(r, _codec, wireType, value != null ? (ICollection<T>)value : Target(message));
        }

        internal override void Write(ProtoWriter w, object message)
        {
            object value = _get(message);
            if (value == null) return;
            IList<T> items = value as IList<T> ?? new List<T>((IEnumerable<T>)value);
            Repeated<T>.Write(w, _codec, Number, _packed, items, Name);
        }

        internal override string Segment(object message, object[] scratch)
        {
            var items = _get(message) as ICollection<T>;
            return Name + "[" + (items != null ? items.Count : 0) + "]";
        }
    }

    // A repeated field held in an array: a read gathers the elements (after the array's
    // existing ones) and stores a new array when the message is complete.
    internal sealed class ArrayField<T> : RepeatedField<T>
    {
        internal ArrayField(int number, string name, ValueCodec<T> codec, Func<object, object> get, Action<object, object> set, bool packed)
            : base(number, name, codec, get, set, packed) { }

        List<T> Pending(object message, object[] scratch)
        {
            var list = (List<T>)scratch[Slot];
            if (list != null) return list;
            list = new List<T>();
            var existing = (T[])_get(message);
            if (existing != null) list.AddRange(existing);
            scratch[Slot] = list;
            return list;
        }

        internal override bool Read(ProtoReader r, object message, int wireType, object[] scratch)
        {
            return Repeated<T>.Read(r, _codec, wireType, Pending(message, scratch));
        }

        internal override bool GathersInScratch { get { return true; } }

        internal override void Finish(object message, object[] scratch)
        {
            var list = (List<T>)scratch[Slot];
            if (list != null) _set(message, list.ToArray());
        }

        internal override void Write(ProtoWriter w, object message)
        {
            var items = (T[])_get(message);
            if (items != null) Repeated<T>.Write(w, _codec, Number, _packed, items, Name);
        }

        internal override string Segment(object message, object[] scratch)
        {
            var list = scratch != null ? (List<T>)scratch[Slot] : null;
            return Name + "[" + (list != null ? list.Count : 0) + "]";
        }
    }

    // A map: repeated entries (key 1, value 2), each a nested message. A missing key or value is
    // the type's default (an empty message for message values); a later entry with the same key
    // replaces the earlier one. Written in key order, key and value always present, as the
    // reference implementation's deterministic output is.
    internal sealed class MapField<K, V> : FieldCodec
    {
        readonly ValueCodec<K> _key;
        readonly ValueCodec<V> _value;
        readonly Func<object, object> _get;
        readonly Action<object, object> _set;
        readonly uint _tag;
        readonly uint _keyTag;
        readonly uint _valueTag;

        sealed class PairOrder : IComparer<KeyValuePair<K, V>>
        {
            internal static readonly PairOrder Instance = new PairOrder();
            public int Compare(KeyValuePair<K, V> a, KeyValuePair<K, V> b) { return KeyOrder<K>.Instance.Compare(a.Key, b.Key); }
        }

        internal MapField(int number, string name, ValueCodec<K> key, ValueCodec<V> value, Func<object, object> get, Action<object, object> set)
            : base(number, name)
        {
            _key = key;
            _value = value;
            _get = get;
            _set = set;
            _tag = Tag(number, Wire.LengthDelimited);
            _keyTag = Tag(1, key.WireType);
            _valueTag = Tag(2, value.WireType);
        }

        internal override string ProtoType { get { return "map<" + _key.ProtoType + ", " + _value.ProtoType + ">"; } }

        IDictionary<K, V> Target(object message)
        {
            object value = _get(message);
            if (value != null) return (IDictionary<K, V>)value;
            var map = new Dictionary<K, V>();
            _set(message, map);
            return map;
        }

        internal override bool Read(ProtoReader r, object message, int wireType, object[] scratch)
        {
            if (wireType != Wire.LengthDelimited) return false;
            IDictionary<K, V> map = Target(message);
            int at = r.Pos;
            int length = r.ReadLength();
            r.EnterNested(at);
            int old = r.PushLimit(length);
            K key = default(K);
            V value = default(V);
            bool hasKey = false, hasValue = false;
            while (r.Pos < r.End)
            {
                int tagAt = r.Pos;
                uint tag = r.ReadTag();
                if (tag == _keyTag)
                {
                    key = _key.Read(r);
                    hasKey = true;
                }
                else if (tag == _valueTag)
                {
                    value = hasValue ? _value.Merge(r, value) : _value.Read(r);
                    hasValue = true;
                }
                else if ((tag & 7) == Wire.EndGroup)
                {
                    throw r.Fail("an end-group tag (field " + (tag >> 3) + ") outside any group", tagAt);
                }
                else
                {
                    r.SkipField(tag, tagAt);
                }
            }
            r.PopLimit(old);
            r.Depth--;
            map[hasKey ? key : _key.Absent()] = hasValue ? value : _value.Absent();
            return true;
        }

        internal override void Write(ProtoWriter w, object message)
        {
            var map = (IDictionary<K, V>)_get(message);
            if (map == null || map.Count == 0) return;
            var entries = new KeyValuePair<K, V>[map.Count];
            map.CopyTo(entries, 0);
            if (entries.Length > 1) Array.Sort(entries, PairOrder.Instance);
            for (int i = 0; i < entries.Length; i++)
            {
                try
                {
                    w.WriteVarint32(_tag);
                    int mark = w.BeginLength();
                    w.WriteVarint32(_keyTag);
                    _key.Write(w, entries[i].Key);
                    w.WriteVarint32(_valueTag);
                    _value.Write(w, entries[i].Value);
                    w.EndLength(mark);
                }
                catch (ProtoException e)
                {
                    e.Enter(Name + "[" + entries[i].Key + "]");
                    e.SegmentAdded = true;
                    throw;
                }
            }
        }

        internal override string Segment(object message, object[] scratch)
        {
            var map = _get(message) as ICollection<KeyValuePair<K, V>>;
            return Name + "[entry " + (map != null ? map.Count : 0) + "]";
        }
    }
}
