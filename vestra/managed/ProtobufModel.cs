// The model of one message class: its fields by number, built once per class from the
// attributes (ProtobufAttributes.cs), with accessors compiled to IL so that reading and writing
// a member costs a delegate call, not a reflection call. Script classes are ordinary classes
// here: the model of a class of the loaded script assembly is built like any other.
//
// Models live in a static cache of this assembly. The managed API is loaded into each script
// domain anew, so every domain has its own cache, built from its own classes, and it goes with
// the domain: nothing has to be reset when an assembly is loaded again.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Reflection.Emit;
using System.Runtime.Serialization;

namespace Vestra.Protobuf
{
    internal sealed class MessageModel
    {
        const int DenseLimit = 1024;  // field numbers below this are found by index
        const int MinNumber = 1, MaxNumber = (1 << 29) - 1, FirstReserved = 19000, LastReserved = 19999;
        const BindingFlags Declared = BindingFlags.Instance | BindingFlags.Static | BindingFlags.Public |
                                      BindingFlags.NonPublic | BindingFlags.DeclaredOnly;

        static readonly object Gate = new object();
        static volatile Dictionary<Type, MessageModel> s_models = new Dictionary<Type, MessageModel>();

        internal readonly Type Type;
        internal Func<object> Create;
        FieldCodec[] _fields = new FieldCodec[0];  // in number order
        FieldCodec[] _dense = new FieldCodec[0];
        Dictionary<int, FieldCodec> _sparse;
        int _slots;
        bool _extensible;
        internal BodyReader Reader;            // the compiled reader (ProtobufReaders.cs)
        internal BodyWriter Writer;            // the compiled writer (ProtobufWriters.cs)
        internal DynamicMethod ReaderMethod;   // its method, which the readers of other classes call
        BodyReader _annotated;                 // the one that names the field of a failure, made when first needed
        internal MessageModel[] NestedModels;  // the models the compiled reader reads nested messages with

        MessageModel(Type type)
        {
            Type = type;
        }

        // The model of `type`, built on first use together with the models it refers to; a class
        // that cannot be a message throws InvalidOperationException saying why, and nothing of
        // that build is kept.
        internal static MessageModel For(Type type)
        {
            MessageModel model;
            if (s_models.TryGetValue(type, out model)) return model;
            lock (Gate)
            {
                if (s_models.TryGetValue(type, out model)) return model;
                var building = new Dictionary<Type, MessageModel>();
                model = Build(type, building);
                foreach (MessageModel built in building.Values) built.ReaderMethod = ReaderCompiler.Declare(built, false);
                foreach (MessageModel built in building.Values) ReaderCompiler.Emit(built, built._fields, built.ReaderMethod, false);
                foreach (MessageModel built in building.Values)
                    built.Reader = (BodyReader)built.ReaderMethod.CreateDelegate(typeof(BodyReader));
                var next = new Dictionary<Type, MessageModel>(s_models);
                foreach (KeyValuePair<Type, MessageModel> built in building) next[built.Key] = built.Value;
                s_models = next;
                return model;
            }
        }

        static InvalidOperationException Unusable(Type type, string why)
        {
            return new InvalidOperationException("protobuf: " + type.FullName + " cannot be used as a message: " + why);
        }

        static MessageModel Build(Type type, Dictionary<Type, MessageModel> building)
        {
            MessageModel model;
            if (s_models.TryGetValue(type, out model) || building.TryGetValue(type, out model)) return model;
            if (!type.IsDefined(typeof(ProtoMessageAttribute), false))
                throw Unusable(type, "mark the class with [ProtoMessage] and its fields with [ProtoField(number)]");
            if (!type.IsClass) throw Unusable(type, "a message must be a class, not a struct, interface or enum");
            if (type.IsAbstract) throw Unusable(type, "an abstract class cannot be created when a message is read");
            if (type.ContainsGenericParameters) throw Unusable(type, "an open generic type; use a closed one");
            model = new MessageModel(type);
            building[type] = model;
            model.Populate(building);
            return model;
        }

        void Populate(Dictionary<Type, MessageModel> building)
        {
            var members = new List<KeyValuePair<MemberInfo, ProtoFieldAttribute>>();
            for (Type t = Type; t != null && t != typeof(object); t = t.BaseType)
            {
                foreach (FieldInfo f in t.GetFields(Declared)) Collect(f, f.IsStatic, members);
                foreach (PropertyInfo p in t.GetProperties(Declared))
                {
                    MethodInfo accessor = p.GetGetMethod(true) ?? p.GetSetMethod(true);
                    Collect(p, accessor != null && accessor.IsStatic, members);
                }
            }
            members.Sort((a, b) => a.Value.Number.CompareTo(b.Value.Number));

            var fields = new List<FieldCodec>();
            int dense = 0;
            for (int i = 0; i < members.Count; i++)
            {
                MemberInfo member = members[i].Key;
                ProtoFieldAttribute attribute = members[i].Value;
                int number = attribute.Number;
                if (number < MinNumber || number > MaxNumber)
                    throw Unusable(Type, "member " + member.Name + " has field number " + number + "; numbers run from 1 to " + MaxNumber);
                if (number >= FirstReserved && number <= LastReserved)
                    throw Unusable(Type, "member " + member.Name + " has field number " + number +
                                         "; 19000 to 19999 are reserved by protocol buffers");
                if (i > 0 && members[i - 1].Value.Number == number)
                    throw Unusable(Type, "members " + members[i - 1].Key.Name + " and " + member.Name + " both have field number " + number);
                FieldCodec field = MakeField(member, attribute, building);
                field.Description = "field '" + member.Name + "' (" + number + ", " + field.ProtoType + ") of " + Type.FullName;
                if (field.GathersInScratch) field.Slot = _slots++;
                fields.Add(field);
                if (number < DenseLimit) dense = number + 1;
                else (_sparse ?? (_sparse = new Dictionary<int, FieldCodec>()))[number] = field;
            }
            _fields = fields.ToArray();
            _dense = new FieldCodec[dense];
            foreach (FieldCodec f in _fields)
                if (f.Number < DenseLimit) _dense[f.Number] = f;
            _extensible = typeof(IExtensibleMessage).IsAssignableFrom(Type);
            Create = Access.Creator(Type);
            NestedModels = ReaderCompiler.NestedOf(_fields);
            Writer = WriterCompiler.Compile(this, _fields, _extensible);
        }

        void Collect(MemberInfo member, bool isStatic, List<KeyValuePair<MemberInfo, ProtoFieldAttribute>> members)
        {
            var attribute = (ProtoFieldAttribute)Attribute.GetCustomAttribute(member, typeof(ProtoFieldAttribute), false);
            if (attribute == null) return;
            if (isStatic) throw Unusable(Type, "member " + member.Name + " is static; message fields are instance members");
            var property = member as PropertyInfo;
            if (property != null)
            {
                if (property.GetIndexParameters().Length > 0) throw Unusable(Type, "member " + member.Name + " is an indexer");
                if (property.GetGetMethod(true) == null || property.GetSetMethod(true) == null)
                    throw Unusable(Type, "property " + member.Name + " needs both a getter and a setter");
            }
            members.Add(new KeyValuePair<MemberInfo, ProtoFieldAttribute>(member, attribute));
        }

        // ---- building fields ----

        static readonly Type[] ListTypes = { typeof(List<>), typeof(IList<>), typeof(ICollection<>), typeof(IEnumerable<>) };

        FieldCodec MakeField(MemberInfo member, ProtoFieldAttribute a, Dictionary<Type, MessageModel> building)
        {
            Type type = member is FieldInfo ? ((FieldInfo)member).FieldType : ((PropertyInfo)member).PropertyType;
            string where = "member " + member.Name;
            bool isText = type == typeof(string) || type == typeof(byte[]);
            if (a.Optional && !isText)
                throw Unusable(Type, where + " is marked Optional, which is for string and byte[] members; " +
                                     "use a nullable type (int?, bool?, an enum?) for an optional number");
            if (a.KeyFormat != ProtoFormat.Default && !IsMap(type))
                throw Unusable(Type, where + " has a KeyFormat but is not a map (Dictionary<K, V>)");

            if (type == typeof(byte[]))
                return Make("Singular", new[] { type }, a.Number, member, BytesCodec.Instance, false, a.Optional);
            if (type.IsArray)
            {
                if (type.GetArrayRank() != 1) throw Unusable(Type, where + " is a multi-dimensional array");
                Type element = type.GetElementType();
                return Make("Array", new[] { element }, a.Number, member, Value(element, a.Format, where + "[]", building), a.Packed);
            }
            if (type.IsGenericType)
            {
                Type definition = type.GetGenericTypeDefinition();
                Type[] args = type.GetGenericArguments();
                if (definition == typeof(Nullable<>))
                    return Make("Optional", args, a.Number, member, Value(args[0], a.Format, where, building));
                if (Array.IndexOf(ListTypes, definition) >= 0)
                    return Make("List", args, a.Number, member, Value(args[0], a.Format, where + "[]", building), a.Packed);
                if (IsMap(type))
                {
                    object key = Key(args[0], a.KeyFormat, where);
                    object value = Value(args[1], a.Format, where + " (map value)", building);
                    return Make("Map", args, a.Number, member, key, value);
                }
            }
            object codec = Value(type, a.Format, where, building);
            bool isMessage = type.IsClass && type != typeof(string);
            return Make("Singular", new[] { type }, a.Number, member, codec, isMessage, isMessage || a.Optional);
        }

        static bool IsMap(Type type)
        {
            if (!type.IsGenericType) return false;
            Type definition = type.GetGenericTypeDefinition();
            return definition == typeof(Dictionary<,>) || definition == typeof(IDictionary<,>);
        }

        object Key(Type type, ProtoFormat format, string where)
        {
            if (type == typeof(int) || type == typeof(long) || type == typeof(uint) || type == typeof(ulong) ||
                type == typeof(bool) || type == typeof(string))
                return Value(type, format, where + " (map key)", null);
            throw Unusable(Type, where + " is a map with keys of type " + Describe(type) +
                                 "; map keys are int, long, uint, ulong, bool or string");
        }

        // The value codec (a ValueCodec<type>) of a scalar, enum or message type.
        object Value(Type type, ProtoFormat format, string where, Dictionary<Type, MessageModel> building)
        {
            bool signed = type == typeof(int) || type == typeof(long);
            bool unsigned = type == typeof(uint) || type == typeof(ulong);
            if (format == ProtoFormat.ZigZag && !signed)
                throw Unusable(Type, where + " has Format ZigZag, which is for int and long (sint32, sint64)");
            if (format == ProtoFormat.Fixed && !signed && !unsigned)
                throw Unusable(Type, where + " has Format Fixed, which is for int, long, uint and ulong");
            if (type == typeof(int))
                return format == ProtoFormat.ZigZag ? (object)SInt32Codec.Instance
                     : format == ProtoFormat.Fixed ? (object)SFixed32Codec.Instance : Int32Codec.Instance;
            if (type == typeof(long))
                return format == ProtoFormat.ZigZag ? (object)SInt64Codec.Instance
                     : format == ProtoFormat.Fixed ? (object)SFixed64Codec.Instance : Int64Codec.Instance;
            if (type == typeof(uint)) return format == ProtoFormat.Fixed ? (object)Fixed32Codec.Instance : UInt32Codec.Instance;
            if (type == typeof(ulong)) return format == ProtoFormat.Fixed ? (object)Fixed64Codec.Instance : UInt64Codec.Instance;
            if (type == typeof(float)) return FloatCodec.Instance;
            if (type == typeof(double)) return DoubleCodec.Instance;
            if (type == typeof(bool)) return BoolCodec.Instance;
            if (type == typeof(string)) return StringCodec.Instance;
            if (type == typeof(byte[])) return BytesCodec.Instance;
            if (type.IsEnum) return Activator.CreateInstance(typeof(EnumCodec<>).MakeGenericType(type), true);
            if (building != null && type.IsClass && type.IsDefined(typeof(ProtoMessageAttribute), false))
            {
                MessageModel nested = Build(type, building);
                return Activator.CreateInstance(typeof(MessageCodec<>).MakeGenericType(type),
                                                BindingFlags.Instance | BindingFlags.NonPublic, null, new object[] { nested }, null);
            }
            if (type.IsClass && type != typeof(string) && !type.IsArray && !type.IsGenericType && building != null)
                throw Unusable(Type, where + " is of class " + Describe(type) + ", which has no [ProtoMessage]");
            throw Unusable(Type, where + " is of type " + Describe(type) + ", which protocol buffers cannot hold here. " +
                                 "Fields are int, long, uint, ulong, float, double, bool, string, byte[], enums, [ProtoMessage] classes, " +
                                 "their nullable forms, arrays and lists of them, and Dictionary<K, V> maps");
        }

        // A type as C# writes it: System.Collections.Generic.List<System.Int32>, System.Int32[].
        static string Describe(Type type)
        {
            if (type.IsArray) return Describe(type.GetElementType()) + "[]";
            if (!type.IsGenericType) return type.FullName ?? type.Name;
            string name = type.GetGenericTypeDefinition().FullName;
            int tick = name.IndexOf('`');
            if (tick >= 0) name = name.Substring(0, tick);
            return name + "<" + string.Join(", ", Array.ConvertAll(type.GetGenericArguments(), Describe)) + ">";
        }

        static FieldCodec Make(string kind, Type[] args, params object[] values)
        {
            MethodInfo factory = typeof(MessageModel).GetMethod("New" + kind, BindingFlags.Static | BindingFlags.NonPublic);
            try
            {
                return (FieldCodec)factory.MakeGenericMethod(args).Invoke(null, values);
            }
            catch (TargetInvocationException e)
            {
                throw e.InnerException;
            }
        }

        static FieldCodec NewSingular<T>(int number, MemberInfo member, ValueCodec<T> codec, bool merges, bool explicitPresence)
        {
            var field = new SingularField<T>(number, member.Name, codec, Access.Getter<T>(member), Access.Setter<T>(member), merges,
                                             explicitPresence);
            if (merges) Fast(field, FastRead.Message, member, codec);
            else Scalar(field, member, codec);
            if (!merges) field.WriteMethod = WriterCompiler.FieldWriter(codec.ReaderMethod, explicitPresence);
            return field;
        }

        static FieldCodec NewOptional<T>(int number, MemberInfo member, ValueCodec<T> codec) where T : struct
        {
            var field = new OptionalField<T>(number, member.Name, codec, Access.Getter<T?>(member), Access.Setter<T?>(member));
            Scalar(field, member, codec);
            return field;
        }

        static void Scalar<T>(FieldCodec field, MemberInfo member, ValueCodec<T> codec)
        {
            if (codec.ReaderMethod == null) return;
            field.ScalarRead = typeof(ProtoReader).GetMethod(codec.ReaderMethod, BindingFlags.Instance | BindingFlags.NonPublic);
            Fast(field, FastRead.Scalar, member, codec);
        }

        static void Fast<T>(FieldCodec field, FastRead fast, MemberInfo member, ValueCodec<T> codec)
        {
            field.Fast = fast;
            field.Member = member;
            field.FastTag = (uint)field.Number << 3 | (uint)codec.WireType;
            field.Nested = codec.Nested;
        }

        static FieldCodec NewList<T>(int number, MemberInfo member, ValueCodec<T> codec, bool packed)
        {
            var field = new ListField<T>(number, member.Name, codec, Access.Getter<object>(member), Access.Setter<object>(member), packed);
            if (Access.TypeOf(member) != typeof(List<T>)) return field;
            if (codec.Nested != null)
            {
                Fast(field, FastRead.MessageList, member, codec);
            }
            else if (codec.WireType == Wire.Varint && codec.ReaderMethod != null && codec.ReaderMethod != "ReadBool")
            {
                // ReadInt32, ReadSInt32, ReadVarint32 (uint32) and their 64-bit forms
                string name = codec.ReaderMethod;
                bool zigzag = name.StartsWith("ReadS", StringComparison.Ordinal);
                string run = "ReadPacked" + (name.Contains("Varint") ? "U" : "") + "Int" + (name.EndsWith("32", StringComparison.Ordinal) ? "32" : "64");
                Fast(field, FastRead.PackedList, member, codec);
                field.ScalarRead = typeof(ProtoReader).GetMethod(run, BindingFlags.Instance | BindingFlags.NonPublic);
                field.ZigZag = zigzag;
                field.FastTag = (uint)number << 3 | Wire.LengthDelimited;
            }
            return field;
        }

        static FieldCodec NewArray<T>(int number, MemberInfo member, ValueCodec<T> codec, bool packed)
        {
            return new ArrayField<T>(number, member.Name, codec, Access.Getter<object>(member), Access.Setter<object>(member), packed);
        }

        static FieldCodec NewMap<K, V>(int number, MemberInfo member, ValueCodec<K> key, ValueCodec<V> value)
        {
            return new MapField<K, V>(number, member.Name, key, value, Access.Getter<object>(member), Access.Setter<object>(member));
        }

        // ---- reading and writing ----

        // The reader that gives a failure its field and path: each message's read has a handler,
        // which costs the interpreter more than the rest of a small message's read, so reads
        // start with Reader and read again with this one when they fail (ProtoReader.Annotated).
        internal BodyReader AnnotatedReader
        {
            get { return _annotated ?? (_annotated = ReaderCompiler.CompileAnnotated(this, _fields)); }
        }

        // A message of this class as a length-delimited value, into `existing` when not null.
        internal object ReadNested(ProtoReader r, object existing)
        {
            int old = r.BeginNested();
            object message = (r.Annotated ? AnnotatedReader : Reader)(this, r, existing);
            r.EndNested(old);
            return message;
        }

        // The fields up to the reader's end, into `message` (a new one when null), by the class's
        // compiled reader (ProtobufReaders.cs), which calls back here for what it does not read
        // itself.
        internal object ReadBody(ProtoReader r, object message)
        {
            return (r.Annotated ? AnnotatedReader : Reader)(this, r, message);
        }

        // What a read of one message needs beyond its locals, made only when needed: the scratch
        // space of array fields and the unknown fields kept so far.
        internal sealed class ReadState
        {
            internal object[] Scratch;
            internal byte[] Unknown;
            internal int UnknownLength;
        }

        // The state a read starts with: scratch space when the class has array fields, else none.
        internal ReadState NewState()
        {
            if (_slots == 0) return null;
            var state = new ReadState();
            state.Scratch = new object[_slots];
            return state;
        }

        FieldCodec Field(int number)
        {
            FieldCodec field;
            if (number < _dense.Length) return _dense[number];
            return _sparse != null && _sparse.TryGetValue(number, out field) ? field : null;
        }

        // An occurrence the compiled reader does not read itself (its tag was read at `tagAt`):
        // the field's own Read, else an unknown field, skipped (and kept by extensible classes).
        internal void ReadOther(ProtoReader r, object message, uint tag, int tagAt, ref ReadState state)
        {
            int number = (int)(tag >> 3);
            int wireType = (int)(tag & 7);
            FieldCodec field = Field(number);
            if (field != null && field.Read(r, message, wireType, state != null ? state.Scratch : null)) return;
            if (wireType == Wire.EndGroup) throw r.Fail("an end-group tag (field " + number + ") outside any group", tagAt);
            r.SkipField(tag, tagAt);
            if (_extensible)
            {
                if (state == null) state = new ReadState();
                Keep(ref state.Unknown, ref state.UnknownLength, r.Buffer, tagAt, r.Pos - tagAt);
            }
        }

        // The end of a message's fields: arrays get their gathered elements, an extensible
        // message the unknown fields (after those it already kept).
        internal void Complete(object message, ReadState state)
        {
            if (state.Scratch != null)
                foreach (FieldCodec f in _fields)
                    if (f.Slot >= 0) f.Finish(message, state.Scratch);
            if (state.Unknown != null)
            {
                var extensible = (IExtensibleMessage)message;
                byte[] before = extensible.UnknownFields;
                int head = before != null ? before.Length : 0;
                var all = new byte[head + state.UnknownLength];
                if (head > 0) System.Buffer.BlockCopy(before, 0, all, 0, head);
                System.Buffer.BlockCopy(state.Unknown, 0, all, head, state.UnknownLength);
                extensible.UnknownFields = all;
            }
        }

        // A failure while reading the occurrence of `tag` (0: while reading a tag) gets the field
        // and the path segment.
        internal void Annotate(ProtoException e, uint tag, object message, ReadState state)
        {
            int number = (int)(tag >> 3);
            FieldCodec field = number != 0 ? Field(number) : null;
            if (!e.HasField)
            {
                if (field != null) e.SetField(field.Description);
                else if (number != 0) e.SetField("field " + number + " (not a field of " + Type.FullName + ")");
                else e.SetField("a field tag of " + Type.FullName);
            }
            if (field != null) e.Enter(field.Segment(message, state != null ? state.Scratch : null));
            else if (number != 0) e.Enter("#" + number);
        }

        static void Keep(ref byte[] kept, ref int length, byte[] source, int offset, int count)
        {
            if (kept == null) kept = new byte[Math.Max(count, 64)];
            else if (kept.Length - length < count) Array.Resize(ref kept, Math.Max(kept.Length * 2, length + count));
            System.Buffer.BlockCopy(source, offset, kept, length, count);
            length += count;
        }

        // The fields in number order, then the unknown fields the message kept: by the compiled
        // writer, or by the field codecs for a writer that names the field and path of a failure.
        internal void Write(ProtoWriter w, object message)
        {
            if (!w.Annotated)
            {
                Writer(this, w, message);
                return;
            }
            FieldCodec field = null;
            try
            {
                FieldCodec[] fields = _fields;
                for (int i = 0; i < fields.Length; i++)
                {
                    field = fields[i];
                    field.Write(w, message);
                }
                field = null;
                if (_extensible)
                {
                    byte[] unknown = ((IExtensibleMessage)message).UnknownFields;
                    if (unknown != null) w.WriteRaw(unknown, 0, unknown.Length);
                }
            }
            catch (ProtoException e)
            {
                if (field != null)
                {
                    if (!e.HasField) e.SetField(field.Description);
                    if (e.SegmentAdded) e.SegmentAdded = false;
                    else e.Enter(field.Name);
                }
                throw;
            }
        }

        // For the compiled writer: field i by its codec, and the kept unknown fields.
        internal void WriteField(int i, ProtoWriter w, object message)
        {
            _fields[i].Write(w, message);
        }

        internal void WriteUnknown(ProtoWriter w, object message)
        {
            byte[] unknown = ((IExtensibleMessage)message).UnknownFields;
            if (unknown != null) w.WriteRaw(unknown, 0, unknown.Length);
        }
    }

    // Accessors compiled to IL (DynamicMethod, attached to the member's class so that private
    // members are reachable): a delegate call per value instead of a reflection call.
    internal static class Access
    {
        internal static Type TypeOf(MemberInfo member)
        {
            return member is FieldInfo ? ((FieldInfo)member).FieldType : ((PropertyInfo)member).PropertyType;
        }

        // Reads the member as T (the member's type, or object for a member of a reference type).
        internal static Func<object, T> Getter<T>(MemberInfo member)
        {
            Type owner = member.DeclaringType;
            var method = new DynamicMethod("get_" + member.Name, typeof(T), new[] { typeof(object) }, owner, true);
            ILGenerator il = method.GetILGenerator();
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Castclass, owner);
            var field = member as FieldInfo;
            if (field != null) il.Emit(OpCodes.Ldfld, field);
            else il.Emit(OpCodes.Callvirt, ((PropertyInfo)member).GetGetMethod(true));
            il.Emit(OpCodes.Ret);
            return (Func<object, T>)method.CreateDelegate(typeof(Func<object, T>));
        }

        // Stores a T into the member (converted to the member's type when T is object).
        internal static Action<object, T> Setter<T>(MemberInfo member)
        {
            Type owner = member.DeclaringType;
            Type memberType = TypeOf(member);
            var method = new DynamicMethod("set_" + member.Name, null, new[] { typeof(object), typeof(T) }, owner, true);
            ILGenerator il = method.GetILGenerator();
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Castclass, owner);
            il.Emit(OpCodes.Ldarg_1);
            if (typeof(T) != memberType) il.Emit(OpCodes.Castclass, memberType);
            var field = member as FieldInfo;
            if (field != null) il.Emit(OpCodes.Stfld, field);
            else il.Emit(OpCodes.Callvirt, ((PropertyInfo)member).GetSetMethod(true));
            il.Emit(OpCodes.Ret);
            return (Action<object, T>)method.CreateDelegate(typeof(Action<object, T>));
        }

        // A new object: the parameterless constructor of any visibility, else an object whose
        // constructor did not run (fields at their zero values).
        internal static Func<object> Creator(Type type)
        {
            ConstructorInfo constructor = type.GetConstructor(BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic,
                                                              null, Type.EmptyTypes, null);
            if (constructor == null) return () => FormatterServices.GetUninitializedObject(type);
            var method = new DynamicMethod("new_" + type.Name, typeof(object), Type.EmptyTypes, type, true);
            ILGenerator il = method.GetILGenerator();
            il.Emit(OpCodes.Newobj, constructor);
            il.Emit(OpCodes.Ret);
            return (Func<object>)method.CreateDelegate(typeof(Func<object>));
        }
    }
}
