// The compiled reader of a message class: one method per class, emitted when its model is built
// (ProtobufModel.cs), that reads the fields up to the reader's end. The occurrences of the
// common fields are read in line, with the value stored straight into the member: scalars, texts
// and bytes (singular and nullable), nested messages, and messages appended to a List<T>; the
// loop dispatches on the field number through a jump table. Everything else (packed and repeated
// numbers, arrays, maps, unknown fields, a known number with another wire type) goes to the
// model's ReadOther, which calls the field's own Read. A failure gets its field and path segment
// from the model's Annotate, as the tag being read names them.
//
// One direct call per message instead of one delegate call per field: under the interpreter a
// delegate call costs several times an ordinary one, and the loop's own instructions are the rest.
//
//   object read(MessageModel model, ProtoReader r, object existing)
//   {
//       T m = existing != null ? (T)existing : new T();
//       ReadState state = model.NewState();  // with array fields only
//       uint tag = 0;
//       try {
//           while (r.Pos < r.End) {
//               tag = 0; int tagAt = r.Pos; tag = r.ReadTag();
//               switch ((tag >> 3) - 1) {
//                   case 0: if (tag != 0x08) goto other; m.id = r.ReadInt64(); continue;
//                   case 2: if (tag != 0x1A) goto other;
//                           (m.items ?? (m.items = new List<Item>())).Add((Item)read_Item(model.NestedModels[0], r, null));
//                           continue;  // with the length and the end around it
//                   ...
//               }
//           other:
//               model.ReadOther(r, m, tag, tagAt, ref state);
//           }
//           tag = 0;
//           if (state != null) model.Complete(m, state);
//       } catch (ProtoException e) { model.Annotate(e, tag, m, state); throw; }
//       return m;
//   }
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Reflection.Emit;

namespace Vestra.Protobuf
{
    internal delegate object BodyReader(MessageModel model, ProtoReader r, object existing);

    internal static class ReaderCompiler
    {
        const int JumpTableLimit = 256;  // fields numbered up to this are found through the jump table
        const BindingFlags Inside = BindingFlags.Instance | BindingFlags.NonPublic;
        const BindingFlags AnyInstance = BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic;

        static readonly FieldInfo Pos = typeof(ProtoReader).GetField("Pos", Inside);
        static readonly FieldInfo End = typeof(ProtoReader).GetField("End", Inside);
        static readonly FieldInfo Buffer = typeof(ProtoReader).GetField("Buffer", Inside);
        static readonly MethodInfo BeginNested = typeof(ProtoReader).GetMethod("BeginNested", Inside);
        static readonly FieldInfo Depth = typeof(ProtoReader).GetField("Depth", Inside);
        static readonly MethodInfo AnnotatedReader = typeof(MessageModel).GetProperty("AnnotatedReader", Inside).GetGetMethod(true);
        static readonly MethodInfo InvokeReader = typeof(BodyReader).GetMethod("Invoke");
        static readonly MethodInfo ReadTag = typeof(ProtoReader).GetMethod("ReadTag", Inside);
        static readonly FieldInfo Create = typeof(MessageModel).GetField("Create", Inside);
        static readonly MethodInfo Invoke = typeof(Func<object>).GetMethod("Invoke");
        static readonly FieldInfo NestedModels = typeof(MessageModel).GetField("NestedModels", Inside);
        static readonly MethodInfo NewState = typeof(MessageModel).GetMethod("NewState", Inside);
        static readonly MethodInfo ReadOther = typeof(MessageModel).GetMethod("ReadOther", Inside);
        static readonly MethodInfo Complete = typeof(MessageModel).GetMethod("Complete", Inside);
        static readonly MethodInfo Annotate = typeof(MessageModel).GetMethod("Annotate", Inside);

        // The models of the messages the reader of a class with these fields reads in line, in
        // the order of its NestedModels.
        internal static MessageModel[] NestedOf(FieldCodec[] fields)
        {
            var models = new List<MessageModel>();
            foreach (FieldCodec field in fields)
                if (field.Fast != FastRead.None && field.Nested != null) models.Add(field.Nested);
            return models.ToArray();
        }

        // The method of a reader of `model`'s class, its body emitted by Emit. Readers call the
        // readers of the messages they read in line directly (cycles included), so a set of
        // classes built together declares all of its methods, then emits them, then makes the
        // delegates (a method is completed with the ones it calls).
        internal static DynamicMethod Declare(MessageModel model, bool annotated)
        {
            return new DynamicMethod((annotated ? "read_annotated_" : "read_") + model.Type.Name, typeof(object),
                                     new[] { typeof(MessageModel), typeof(ProtoReader), typeof(object) }, model.Type, true);
        }

        // The annotated reader, made on its own: it gives a failure its field and path (a handler
        // in every message) and reads nested messages with their annotated readers, through the
        // models.
        internal static BodyReader CompileAnnotated(MessageModel model, FieldCodec[] fields)
        {
            DynamicMethod method = Declare(model, true);
            Emit(model, fields, method, true);
            return (BodyReader)method.CreateDelegate(typeof(BodyReader));
        }

        // The body of a reader of `model`'s class.
        internal static void Emit(MessageModel model, FieldCodec[] fields, DynamicMethod method, bool annotated)
        {
            Type type = model.Type;
            var fast = new List<FieldCodec>();
            int models = 0;
            foreach (FieldCodec field in fields)
                if (field.Fast != FastRead.None) fast.Add(field);

            ILGenerator il = method.GetILGenerator();
            LocalBuilder m = il.DeclareLocal(type);
            LocalBuilder state = il.DeclareLocal(typeof(MessageModel.ReadState));
            LocalBuilder tag = il.DeclareLocal(typeof(uint));
            LocalBuilder tagAt = il.DeclareLocal(typeof(int));
            LocalBuilder failure = il.DeclareLocal(typeof(ProtoException));
            var locals = new Locals { Message = m, At = il.DeclareLocal(typeof(int)), Byte = il.DeclareLocal(typeof(int)),
                                      Second = il.DeclareLocal(typeof(int)),
                                      OldEnd = il.DeclareLocal(typeof(int)), Model = il.DeclareLocal(typeof(MessageModel)) };

            // The message: the one to merge into, else a new one.
            Label have = il.DefineLabel(), begin = il.DefineLabel();
            il.Emit(OpCodes.Ldarg_2);
            il.Emit(OpCodes.Brtrue, have);
            ConstructorInfo constructor = type.GetConstructor(AnyInstance, null, Type.EmptyTypes, null);
            if (constructor != null)
            {
                il.Emit(OpCodes.Newobj, constructor);
            }
            else
            {
                il.Emit(OpCodes.Ldarg_0);
                il.Emit(OpCodes.Ldfld, Create);
                il.Emit(OpCodes.Callvirt, Invoke);
                il.Emit(OpCodes.Castclass, type);
            }
            il.Emit(OpCodes.Stloc, m);
            il.Emit(OpCodes.Br, begin);
            il.MarkLabel(have);
            il.Emit(OpCodes.Ldarg_2);
            il.Emit(OpCodes.Castclass, type);
            il.Emit(OpCodes.Stloc, m);
            il.MarkLabel(begin);
            bool gathers = false;  // array fields start the read with scratch space
            foreach (FieldCodec field in fields)
                if (field.Slot >= 0) gathers = true;
            if (gathers)
            {
                il.Emit(OpCodes.Ldarg_0);
                il.Emit(OpCodes.Call, NewState);
                il.Emit(OpCodes.Stloc, state);
            }

            if (annotated) il.BeginExceptionBlock();
            Label loop = il.DefineLabel(), done = il.DefineLabel(), other = il.DefineLabel();
            Label dispatch = il.DefineLabel(), longTag = il.DefineLabel();
            il.MarkLabel(loop);
            il.Emit(OpCodes.Ldc_I4_0);
            il.Emit(OpCodes.Stloc, tag);
            // A tag of one byte is taken as it is: the cases compare it with their own tags, and
            // anything else has it checked on the way to ReadOther.
            EmitPeekByte(il, tagAt, tag, done);
            il.Emit(OpCodes.Ldc_I4, 0x80);
            il.Emit(OpCodes.Bge_Un, longTag);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldloc, tagAt);
            il.Emit(OpCodes.Ldc_I4_1);
            il.Emit(OpCodes.Add);
            il.Emit(OpCodes.Stfld, Pos);
            il.MarkLabel(dispatch);

            // Dispatch: the jump table on the number, then the fields numbered beyond it.
            var cases = new Label[fast.Count];
            for (int i = 0; i < cases.Length; i++) cases[i] = il.DefineLabel();
            int tableSize = 0;
            foreach (FieldCodec field in fast)
                if (field.Number <= JumpTableLimit) tableSize = Math.Max(tableSize, field.Number);
            if (tableSize > 0)
            {
                var table = new Label[tableSize];
                for (int n = 0; n < tableSize; n++) table[n] = other;
                for (int i = 0; i < fast.Count; i++)
                    if (fast[i].Number <= JumpTableLimit) table[fast[i].Number - 1] = cases[i];
                il.Emit(OpCodes.Ldloc, tag);
                il.Emit(OpCodes.Ldc_I4_3);
                il.Emit(OpCodes.Shr_Un);
                il.Emit(OpCodes.Ldc_I4_1);
                il.Emit(OpCodes.Sub);
                il.Emit(OpCodes.Switch, table);
            }
            for (int i = 0; i < fast.Count; i++)
            {
                if (fast[i].Number <= JumpTableLimit) continue;
                il.Emit(OpCodes.Ldloc, tag);
                il.Emit(OpCodes.Ldc_I4, (int)fast[i].FastTag);
                il.Emit(OpCodes.Beq, cases[i]);
            }
            il.Emit(OpCodes.Br, other);

            for (int i = 0; i < fast.Count; i++)
            {
                FieldCodec field = fast[i];
                il.MarkLabel(cases[i]);
                il.Emit(OpCodes.Ldloc, tag);
                il.Emit(OpCodes.Ldc_I4, (int)field.FastTag);
                il.Emit(OpCodes.Bne_Un, other);
                int index = -1;
                if (field.Nested != null)
                {
                    index = models++;
                }
                EmitField(il, field, locals, index, annotated);
                il.Emit(OpCodes.Br, loop);
            }

            il.MarkLabel(longTag);
            il.Emit(OpCodes.Ldc_I4_0);  // no field is being read while the tag is
            il.Emit(OpCodes.Stloc, tag);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Call, ReadTag);
            il.Emit(OpCodes.Stloc, tag);
            il.Emit(OpCodes.Br, dispatch);

            // A one-byte tag with field number 0 or wire type 6 or 7 is read again by ReadTag,
            // which refuses it (no field is being read then).
            Label valid = il.DefineLabel(), invalid = il.DefineLabel();
            il.MarkLabel(other);
            il.Emit(OpCodes.Ldloc, tag);
            il.Emit(OpCodes.Ldc_I4_8);
            il.Emit(OpCodes.Blt_Un, invalid);
            il.Emit(OpCodes.Ldloc, tag);
            il.Emit(OpCodes.Ldc_I4_7);
            il.Emit(OpCodes.And);
            il.Emit(OpCodes.Ldc_I4_6);
            il.Emit(OpCodes.Blt_Un, valid);
            il.MarkLabel(invalid);
            il.Emit(OpCodes.Ldc_I4_0);
            il.Emit(OpCodes.Stloc, tag);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldloc, tagAt);
            il.Emit(OpCodes.Stfld, Pos);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Call, ReadTag);
            il.Emit(OpCodes.Pop);
            il.MarkLabel(valid);
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldloc, m);
            il.Emit(OpCodes.Ldloc, tag);
            il.Emit(OpCodes.Ldloc, tagAt);
            il.Emit(OpCodes.Ldloca, state);
            il.Emit(OpCodes.Call, ReadOther);
            il.Emit(OpCodes.Br, loop);

            il.MarkLabel(done);
            Label complete = il.DefineLabel();
            il.Emit(OpCodes.Ldc_I4_0);
            il.Emit(OpCodes.Stloc, tag);
            il.Emit(OpCodes.Ldloc, state);
            il.Emit(OpCodes.Brfalse, complete);
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Ldloc, m);
            il.Emit(OpCodes.Ldloc, state);
            il.Emit(OpCodes.Call, Complete);
            il.MarkLabel(complete);

            if (annotated)
            {
                il.BeginCatchBlock(typeof(ProtoException));
                il.Emit(OpCodes.Stloc, failure);
                il.Emit(OpCodes.Ldarg_0);
                il.Emit(OpCodes.Ldloc, failure);
                il.Emit(OpCodes.Ldloc, tag);
                il.Emit(OpCodes.Ldloc, m);
                il.Emit(OpCodes.Ldloc, state);
                il.Emit(OpCodes.Call, Annotate);
                il.Emit(OpCodes.Rethrow);
                il.EndExceptionBlock();
            }

            il.Emit(OpCodes.Ldloc, m);
            il.Emit(OpCodes.Ret);
        }

        sealed class Locals
        {
            internal LocalBuilder Message;  // the message being read
            internal LocalBuilder At;       // a position in the input
            internal LocalBuilder Byte;     // the byte there (a short varint's value)
            internal LocalBuilder Second;   // the byte after it
            internal LocalBuilder OldEnd;   // the end around a nested message
            internal LocalBuilder Model;    // a nested message's model
        }

        // How a varint of one or two bytes (0 to 16383, on the stack as an int) becomes the value the
        // ProtoReader method would return, by that method's name; null for methods of other
        // encodings.
        static OpCode[] OneByteVarint(string method)
        {
            switch (method)
            {
                case "ReadInt32":
                case "ReadVarint32":
                    return new OpCode[0];
                case "ReadInt64":
                case "ReadVarint64":
                    return new[] { OpCodes.Conv_U8 };
                case "ReadBool":
                    return new[] { OpCodes.Ldc_I4_0, OpCodes.Cgt_Un };
                default:
                    return null;  // zigzag values are emitted by EmitZigZag
            }
        }

        // One occurrence of `field`, its tag already matched; `index`: its model in NestedModels.
        // The byte at the reader's position onto the stack, also kept in `into` (the position in
        // `at`); to `end` when the position is at the end.
        static void EmitPeekByte(ILGenerator il, LocalBuilder at, LocalBuilder into, Label end)
        {
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldfld, Pos);
            il.Emit(OpCodes.Dup);
            il.Emit(OpCodes.Stloc, at);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldfld, End);
            il.Emit(OpCodes.Bge, end);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldfld, Buffer);
            il.Emit(OpCodes.Ldloc, at);
            il.Emit(OpCodes.Ldelem_U1);
            il.Emit(OpCodes.Dup);
            il.Emit(OpCodes.Stloc, into);
        }

        // The reader's position set to locals.At plus `bytes` (an Ldc_I4_n).
        static void EmitSetPosition(ILGenerator il, Locals locals, OpCode bytes)
        {
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldloc, locals.At);
            il.Emit(bytes);
            il.Emit(OpCodes.Add);
            il.Emit(OpCodes.Stfld, Pos);
        }

        static void EmitField(ILGenerator il, FieldCodec field, Locals locals, int index, bool annotated)
        {
            Type memberType = Access.TypeOf(field.Member);
            LocalBuilder m = locals.Message;
            switch (field.Fast)
            {
                case FastRead.Scalar:
                {
                    // m.member = r.ReadX(), wrapped for a nullable member; a varint of one or
                    // two bytes is read here
                    MethodInfo read = field.ScalarRead;
                    OpCode[] oneByte = OneByteVarint(read.Name);
                    bool zigzag = read.Name == "ReadSInt32" || read.Name == "ReadSInt64";
                    il.Emit(OpCodes.Ldloc, m);
                    if (oneByte != null || zigzag)
                    {
                        Label slow = il.DefineLabel(), store = il.DefineLabel();
                        EmitPeekByte(il, locals.At, locals.Byte, slow);
                        Label one = il.DefineLabel(), convert = il.DefineLabel();
                        il.Emit(OpCodes.Ldc_I4, 0x80);
                        il.Emit(OpCodes.Blt, one);
                        // two bytes: (b0 & 0x7F) | b1 << 7 when b1 is the last
                        il.Emit(OpCodes.Ldloc, locals.At);
                        il.Emit(OpCodes.Ldc_I4_1);
                        il.Emit(OpCodes.Add);
                        il.Emit(OpCodes.Ldarg_1);
                        il.Emit(OpCodes.Ldfld, End);
                        il.Emit(OpCodes.Bge, slow);
                        il.Emit(OpCodes.Ldarg_1);
                        il.Emit(OpCodes.Ldfld, Buffer);
                        il.Emit(OpCodes.Ldloc, locals.At);
                        il.Emit(OpCodes.Ldc_I4_1);
                        il.Emit(OpCodes.Add);
                        il.Emit(OpCodes.Ldelem_U1);
                        il.Emit(OpCodes.Dup);
                        il.Emit(OpCodes.Stloc, locals.Second);
                        il.Emit(OpCodes.Ldc_I4, 0x80);
                        il.Emit(OpCodes.Bge, slow);
                        il.Emit(OpCodes.Ldloc, locals.Byte);
                        il.Emit(OpCodes.Ldc_I4, 0x7F);
                        il.Emit(OpCodes.And);
                        il.Emit(OpCodes.Ldloc, locals.Second);
                        il.Emit(OpCodes.Ldc_I4_7);
                        il.Emit(OpCodes.Shl);
                        il.Emit(OpCodes.Or);
                        il.Emit(OpCodes.Stloc, locals.Byte);
                        EmitSetPosition(il, locals, OpCodes.Ldc_I4_2);
                        il.Emit(OpCodes.Br, convert);
                        il.MarkLabel(one);
                        EmitSetPosition(il, locals, OpCodes.Ldc_I4_1);
                        il.MarkLabel(convert);
                        il.Emit(OpCodes.Ldloc, locals.Byte);
                        if (zigzag)
                        {
                            // (n >> 1) ^ -(n & 1)
                            il.Emit(OpCodes.Ldc_I4_1);
                            il.Emit(OpCodes.Shr_Un);
                            il.Emit(OpCodes.Ldloc, locals.Byte);
                            il.Emit(OpCodes.Ldc_I4_1);
                            il.Emit(OpCodes.And);
                            il.Emit(OpCodes.Neg);
                            il.Emit(OpCodes.Xor);
                            if (read.Name == "ReadSInt64") il.Emit(OpCodes.Conv_I8);
                        }
                        else
                        {
                            foreach (OpCode op in oneByte) il.Emit(op);
                        }
                        il.Emit(OpCodes.Br, store);
                        il.MarkLabel(slow);
                        il.Emit(OpCodes.Ldarg_1);
                        il.Emit(OpCodes.Call, read);
                        il.MarkLabel(store);
                    }
                    else
                    {
                        il.Emit(OpCodes.Ldarg_1);
                        il.Emit(OpCodes.Call, read);
                    }
                    if (memberType != read.ReturnType) il.Emit(OpCodes.Newobj, memberType.GetConstructor(new[] { read.ReturnType }));
                    Store(il, field.Member);
                    break;
                }
                case FastRead.Message:
                    // m.member = (M)read nested(r, m.member): merged into the present message
                    il.Emit(OpCodes.Ldloc, m);
                    EmitNested(il, locals, index, annotated ? null : field.Nested.ReaderMethod, () =>
                    {
                        il.Emit(OpCodes.Ldloc, m);
                        Load(il, field.Member);
                    });
                    il.Emit(OpCodes.Castclass, memberType);
                    Store(il, field.Member);
                    EndNestedRead(il, locals);
                    break;
                case FastRead.PackedList:
                {
                    // r.ReadPackedX(m.member ?? (m.member = new List<N>())[, zigzag])
                    il.Emit(OpCodes.Ldarg_1);
                    LoadList(il, field, m, memberType);
                    if (field.ScalarRead.GetParameters().Length == 2) il.Emit(field.ZigZag ? OpCodes.Ldc_I4_1 : OpCodes.Ldc_I4_0);
                    il.Emit(OpCodes.Call, field.ScalarRead);
                    break;
                }
                case FastRead.MessageList:
                {
                    // (m.member ?? (m.member = new List<M>())).Add((M)read nested(r, null))
                    Type element = memberType.GetGenericArguments()[0];
                    LoadList(il, field, m, memberType);
                    EmitNested(il, locals, index, annotated ? null : field.Nested.ReaderMethod, () => il.Emit(OpCodes.Ldnull));
                    il.Emit(OpCodes.Castclass, element);
                    il.Emit(OpCodes.Callvirt, memberType.GetMethod("Add", new[] { element }));
                    EndNestedRead(il, locals);
                    break;
                }
            }
        }

        // A nested message onto the stack, as MessageModel.ReadNested reads it, with the existing
        // message pushed by `existing`, by a call of `reader` (null: the model's annotated reader);
        // EndNestedRead restores the end afterwards.
        static void EmitNested(ILGenerator il, Locals locals, int index, DynamicMethod reader, Action existing)
        {
            // A length of one byte that fits, at a depth below the limit, is taken here; anything
            // else is BeginNested's (which also refuses what does not fit).
            Label slow = il.DefineLabel(), begun = il.DefineLabel();
            EmitPeekByte(il, locals.At, locals.Byte, slow);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldfld, End);
            il.Emit(OpCodes.Ldloc, locals.At);
            il.Emit(OpCodes.Sub);
            il.Emit(OpCodes.Ldc_I4_1);
            il.Emit(OpCodes.Sub);
            il.Emit(OpCodes.Bgt, slow);
            il.Emit(OpCodes.Ldloc, locals.Byte);
            il.Emit(OpCodes.Ldc_I4, 0x80);
            il.Emit(OpCodes.Bge, slow);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldfld, Depth);
            il.Emit(OpCodes.Ldc_I4, Wire.MaxDepth);
            il.Emit(OpCodes.Bge, slow);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldfld, Depth);
            il.Emit(OpCodes.Ldc_I4_1);
            il.Emit(OpCodes.Add);
            il.Emit(OpCodes.Stfld, Depth);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldfld, End);
            il.Emit(OpCodes.Stloc, locals.OldEnd);
            EmitSetPosition(il, locals, OpCodes.Ldc_I4_1);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldloc, locals.At);
            il.Emit(OpCodes.Ldc_I4_1);
            il.Emit(OpCodes.Add);
            il.Emit(OpCodes.Ldloc, locals.Byte);
            il.Emit(OpCodes.Add);
            il.Emit(OpCodes.Stfld, End);
            il.Emit(OpCodes.Br, begun);
            il.MarkLabel(slow);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Call, BeginNested);
            il.Emit(OpCodes.Stloc, locals.OldEnd);
            il.MarkLabel(begun);
            if (reader != null)
            {
                LoadModel(il, index);
                il.Emit(OpCodes.Ldarg_1);
                existing();
                il.Emit(OpCodes.Call, reader);
                return;
            }
            LoadModel(il, index);
            il.Emit(OpCodes.Dup);
            il.Emit(OpCodes.Stloc, locals.Model);
            il.Emit(OpCodes.Call, AnnotatedReader);
            il.Emit(OpCodes.Ldloc, locals.Model);
            il.Emit(OpCodes.Ldarg_1);
            existing();
            il.Emit(OpCodes.Callvirt, InvokeReader);
        }

        // r.End = oldEnd; r.Depth--
        static void EndNestedRead(ILGenerator il, Locals locals)
        {
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldloc, locals.OldEnd);
            il.Emit(OpCodes.Stfld, End);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldfld, Depth);
            il.Emit(OpCodes.Ldc_I4_1);
            il.Emit(OpCodes.Sub);
            il.Emit(OpCodes.Stfld, Depth);
        }

        // The member's list onto the stack, a new one stored first when it has none.
        static void LoadList(ILGenerator il, FieldCodec field, LocalBuilder m, Type memberType)
        {
            LocalBuilder list = il.DeclareLocal(memberType);
            Label present = il.DefineLabel();
            il.Emit(OpCodes.Ldloc, m);
            Load(il, field.Member);
            il.Emit(OpCodes.Dup);
            il.Emit(OpCodes.Brtrue, present);
            il.Emit(OpCodes.Pop);
            il.Emit(OpCodes.Newobj, memberType.GetConstructor(Type.EmptyTypes));
            il.Emit(OpCodes.Stloc, list);
            il.Emit(OpCodes.Ldloc, m);
            il.Emit(OpCodes.Ldloc, list);
            Store(il, field.Member);
            il.Emit(OpCodes.Ldloc, list);
            il.MarkLabel(present);
        }

        static void LoadModel(ILGenerator il, int index)
        {
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Ldfld, NestedModels);
            il.Emit(OpCodes.Ldc_I4, index);
            il.Emit(OpCodes.Ldelem_Ref);
        }

        internal static void Load(ILGenerator il, MemberInfo member)
        {
            var field = member as FieldInfo;
            if (field != null) il.Emit(OpCodes.Ldfld, field);
            else il.Emit(OpCodes.Callvirt, ((PropertyInfo)member).GetGetMethod(true));
        }

        static void Store(ILGenerator il, MemberInfo member)
        {
            var field = member as FieldInfo;
            if (field != null) il.Emit(OpCodes.Stfld, field);
            else il.Emit(OpCodes.Callvirt, ((PropertyInfo)member).GetSetMethod(true));
        }
    }
}
