// The compiled reader of a message class: one method per class, emitted when its model is built
// (ProtobufModel.cs), that reads the fields up to the reader's end. The occurrences of the
// common fields are read in line, with the value stored straight into the member: scalars, texts
// and bytes (singular and nullable), nested messages, and messages appended to a List<T>; the
// loop dispatches on the field number through a jump table. Everything else (packed and repeated
// numbers, arrays, maps, unknown fields, a known number with another wire type) goes to the
// model's ReadOther, which calls the field's own Read. A failure gets its field and path segment
// from the model's Annotate, as the tag being read names them.
//
// One call per message instead of one delegate call per field: under the interpreter a delegate
// call costs several times an ordinary one, and the loop's own instructions are the rest.
//
//   object read(MessageModel model, ProtoReader r, object existing)
//   {
//       T m = existing != null ? (T)existing : new T();
//       ReadState state = model.NewState();
//       uint tag = 0;
//       try {
//           while (r.Pos < r.End) {
//               tag = 0; int tagAt = r.Pos; tag = r.ReadTag();
//               switch ((tag >> 3) - 1) {
//                   case 0: if (tag != 0x08) goto other; m.id = r.ReadInt64(); continue;
//                   case 2: if (tag != 0x1A) goto other;
//                           (m.items ?? (m.items = new List<Item>())).Add((Item)model.NestedModels[0].ReadNested(r, null)); continue;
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
        static readonly MethodInfo ReadTag = typeof(ProtoReader).GetMethod("ReadTag", Inside);
        static readonly FieldInfo Create = typeof(MessageModel).GetField("Create", Inside);
        static readonly MethodInfo Invoke = typeof(Func<object>).GetMethod("Invoke");
        static readonly FieldInfo NestedModels = typeof(MessageModel).GetField("NestedModels", Inside);
        static readonly MethodInfo ReadNested = typeof(MessageModel).GetMethod("ReadNested", Inside);
        static readonly MethodInfo NewState = typeof(MessageModel).GetMethod("NewState", Inside);
        static readonly MethodInfo ReadOther = typeof(MessageModel).GetMethod("ReadOther", Inside);
        static readonly MethodInfo Complete = typeof(MessageModel).GetMethod("Complete", Inside);
        static readonly MethodInfo Annotate = typeof(MessageModel).GetMethod("Annotate", Inside);

        // The reader of `model`'s class; `nested` gets the models of the messages it reads in line.
        internal static BodyReader Compile(MessageModel model, FieldCodec[] fields, out MessageModel[] nested)
        {
            Type type = model.Type;
            var fast = new List<FieldCodec>();
            var models = new List<MessageModel>();
            foreach (FieldCodec field in fields)
                if (field.Fast != FastRead.None) fast.Add(field);

            var method = new DynamicMethod("read_" + type.Name, typeof(object),
                                           new[] { typeof(MessageModel), typeof(ProtoReader), typeof(object) }, type, true);
            ILGenerator il = method.GetILGenerator();
            LocalBuilder m = il.DeclareLocal(type);
            LocalBuilder state = il.DeclareLocal(typeof(MessageModel.ReadState));
            LocalBuilder tag = il.DeclareLocal(typeof(uint));
            LocalBuilder tagAt = il.DeclareLocal(typeof(int));
            LocalBuilder failure = il.DeclareLocal(typeof(ProtoException));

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
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Call, NewState);
            il.Emit(OpCodes.Stloc, state);

            il.BeginExceptionBlock();
            Label loop = il.DefineLabel(), done = il.DefineLabel(), other = il.DefineLabel();
            il.MarkLabel(loop);
            il.Emit(OpCodes.Ldc_I4_0);
            il.Emit(OpCodes.Stloc, tag);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldfld, Pos);
            il.Emit(OpCodes.Dup);
            il.Emit(OpCodes.Stloc, tagAt);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldfld, End);
            il.Emit(OpCodes.Bge, done);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Call, ReadTag);
            il.Emit(OpCodes.Stloc, tag);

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
                    index = models.Count;
                    models.Add(field.Nested);
                }
                EmitField(il, field, m, index);
                il.Emit(OpCodes.Br, loop);
            }

            il.MarkLabel(other);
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

            il.Emit(OpCodes.Ldloc, m);
            il.Emit(OpCodes.Ret);
            nested = models.ToArray();
            return (BodyReader)method.CreateDelegate(typeof(BodyReader));
        }

        // One occurrence of `field`, its tag already matched; `index`: its model in NestedModels.
        static void EmitField(ILGenerator il, FieldCodec field, LocalBuilder m, int index)
        {
            Type memberType = Access.TypeOf(field.Member);
            switch (field.Fast)
            {
                case FastRead.Scalar:
                    // m.member = r.ReadX(), wrapped for a nullable member
                    il.Emit(OpCodes.Ldloc, m);
                    il.Emit(OpCodes.Ldarg_1);
                    il.Emit(OpCodes.Call, field.ScalarRead);
                    if (memberType != field.ScalarRead.ReturnType)
                        il.Emit(OpCodes.Newobj, memberType.GetConstructor(new[] { field.ScalarRead.ReturnType }));
                    Store(il, field.Member);
                    break;
                case FastRead.Message:
                    // m.member = (M)nested.ReadNested(r, m.member): merged into the present message
                    il.Emit(OpCodes.Ldloc, m);
                    LoadModel(il, index);
                    il.Emit(OpCodes.Ldarg_1);
                    il.Emit(OpCodes.Ldloc, m);
                    Load(il, field.Member);
                    il.Emit(OpCodes.Call, ReadNested);
                    il.Emit(OpCodes.Castclass, memberType);
                    Store(il, field.Member);
                    break;
                case FastRead.MessageList:
                {
                    // (m.member ?? (m.member = new List<M>())).Add((M)nested.ReadNested(r, null))
                    Type element = memberType.GetGenericArguments()[0];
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
                    LoadModel(il, index);
                    il.Emit(OpCodes.Ldarg_1);
                    il.Emit(OpCodes.Ldnull);
                    il.Emit(OpCodes.Call, ReadNested);
                    il.Emit(OpCodes.Castclass, element);
                    il.Emit(OpCodes.Callvirt, memberType.GetMethod("Add", new[] { element }));
                    break;
                }
            }
        }

        static void LoadModel(ILGenerator il, int index)
        {
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Ldfld, NestedModels);
            il.Emit(OpCodes.Ldc_I4, index);
            il.Emit(OpCodes.Ldelem_Ref);
        }

        static void Load(ILGenerator il, MemberInfo member)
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
