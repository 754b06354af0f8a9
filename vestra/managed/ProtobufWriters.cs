// The compiled writer of a message class: one method per class, emitted when its model is built
// (ProtobufModel.cs), that writes the fields in number order and then the kept unknown fields.
// The common fields are written with one call each, the member read in line: singular scalars,
// texts and bytes (the ProtoWriter method leaves out the default), nested messages, and the
// messages of a List<T> member. The other fields are written by their field codec.
//
// Writers have no handlers: a write that fails is done again, from the start, by the field
// codecs (ProtoWriter.Annotated), which name the field and path of the failure.
//
//   void write(MessageModel model, ProtoWriter w, object message)
//   {
//       T m = (T)message;
//       w.WriteInt64Field(0x08, m.id);
//       w.WriteStringField(0x12, m.title);
//       List<Item> items = m.items;
//       if (items != null)
//           for (int i = 0, n = items.Count; i < n; i++)
//               if (items[i] != null) w.WriteMessage(0x1A, model.NestedModels[0], items[i]);
//               else model.WriteField(2, w, message);  // refuses the null element
//       ...
//       model.WriteUnknown(w, message);  // extensible classes
//   }
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Reflection.Emit;

namespace Vestra.Protobuf
{
    internal delegate void BodyWriter(MessageModel model, ProtoWriter w, object message);

    internal static class WriterCompiler
    {
        const BindingFlags Inside = BindingFlags.Instance | BindingFlags.NonPublic;

        static readonly FieldInfo NestedModels = typeof(MessageModel).GetField("NestedModels", Inside);
        static readonly MethodInfo WriteMessage = typeof(ProtoWriter).GetMethod("WriteMessage", Inside);
        static readonly MethodInfo WriteField = typeof(MessageModel).GetMethod("WriteField", Inside);
        static readonly MethodInfo WriteUnknown = typeof(MessageModel).GetMethod("WriteUnknown", Inside);

        // The ProtoWriter method that writes a singular scalar, text or bytes field read with
        // `readerMethod` (the codec's ProtoReader method), or null.
        internal static MethodInfo FieldWriter(string readerMethod, bool explicitPresence)
        {
            if (readerMethod == null || !readerMethod.StartsWith("Read", StringComparison.Ordinal)) return null;
            string name = "Write" + readerMethod.Substring(4) + (explicitPresence ? "Present" : "") + "Field";
            return typeof(ProtoWriter).GetMethod(name, Inside);
        }

        internal static BodyWriter Compile(MessageModel model, FieldCodec[] fields, bool extensible)
        {
            Type type = model.Type;
            var method = new DynamicMethod("write_" + type.Name, null, new[] { typeof(MessageModel), typeof(ProtoWriter), typeof(object) },
                                           type, true);
            ILGenerator il = method.GetILGenerator();
            LocalBuilder m = il.DeclareLocal(type);
            il.Emit(OpCodes.Ldarg_2);
            il.Emit(OpCodes.Castclass, type);
            il.Emit(OpCodes.Stloc, m);
            int nested = 0;  // the fields' models in NestedModels, in the order ReaderCompiler.NestedOf gives
            for (int i = 0; i < fields.Length; i++)
            {
                FieldCodec field = fields[i];
                int index = field.Fast != FastRead.None && field.Nested != null ? nested++ : -1;
                if (field.WriteMethod != null && field.Fast == FastRead.Scalar)
                {
                    il.Emit(OpCodes.Ldarg_1);
                    il.Emit(OpCodes.Ldc_I4, (int)field.FastTag);
                    il.Emit(OpCodes.Ldloc, m);
                    ReaderCompiler.Load(il, field.Member);
                    il.Emit(OpCodes.Call, field.WriteMethod);
                }
                else if (field.Fast == FastRead.Message)
                {
                    // if (m.member != null) w.WriteMessage(tag, nested, m.member)
                    LocalBuilder value = il.DeclareLocal(typeof(object));
                    Label absent = il.DefineLabel();
                    il.Emit(OpCodes.Ldloc, m);
                    ReaderCompiler.Load(il, field.Member);
                    il.Emit(OpCodes.Dup);
                    il.Emit(OpCodes.Stloc, value);
                    il.Emit(OpCodes.Brfalse, absent);
                    EmitMessage(il, field, index, value);
                    il.MarkLabel(absent);
                }
                else if (field.Fast == FastRead.MessageList)
                {
                    EmitMessageList(il, field, i, index, m);
                }
                else
                {
                    EmitByCodec(il, i);
                }
            }
            if (extensible)
            {
                il.Emit(OpCodes.Ldarg_0);
                il.Emit(OpCodes.Ldarg_1);
                il.Emit(OpCodes.Ldarg_2);
                il.Emit(OpCodes.Call, WriteUnknown);
            }
            il.Emit(OpCodes.Ret);
            return (BodyWriter)method.CreateDelegate(typeof(BodyWriter));
        }

        // model.WriteField(i, w, message): the field's codec writes it.
        static void EmitByCodec(ILGenerator il, int i)
        {
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Ldc_I4, i);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldarg_2);
            il.Emit(OpCodes.Call, WriteField);
        }

        // w.WriteMessage(tag, model.NestedModels[index], value)
        static void EmitMessage(ILGenerator il, FieldCodec field, int index, LocalBuilder value)
        {
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldc_I4, (int)field.FastTag);
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Ldfld, NestedModels);
            il.Emit(OpCodes.Ldc_I4, index);
            il.Emit(OpCodes.Ldelem_Ref);
            il.Emit(OpCodes.Ldloc, value);
            il.Emit(OpCodes.Call, WriteMessage);
        }

        // Each element of the member's list as a message; a null element has the codec write the
        // field, which refuses it.
        static void EmitMessageList(ILGenerator il, FieldCodec field, int i, int index, LocalBuilder m)
        {
            Type listType = Access.TypeOf(field.Member);
            LocalBuilder list = il.DeclareLocal(listType), count = il.DeclareLocal(typeof(int)), at = il.DeclareLocal(typeof(int));
            LocalBuilder item = il.DeclareLocal(typeof(object));
            Label absent = il.DefineLabel(), loop = il.DefineLabel(), next = il.DefineLabel(), present = il.DefineLabel();
            il.Emit(OpCodes.Ldloc, m);
            ReaderCompiler.Load(il, field.Member);
            il.Emit(OpCodes.Dup);
            il.Emit(OpCodes.Stloc, list);
            il.Emit(OpCodes.Brfalse, absent);
            il.Emit(OpCodes.Ldloc, list);
            il.Emit(OpCodes.Callvirt, listType.GetProperty("Count").GetGetMethod());
            il.Emit(OpCodes.Stloc, count);
            il.Emit(OpCodes.Ldc_I4_0);
            il.Emit(OpCodes.Stloc, at);
            il.MarkLabel(loop);
            il.Emit(OpCodes.Ldloc, at);
            il.Emit(OpCodes.Ldloc, count);
            il.Emit(OpCodes.Bge, absent);
            il.Emit(OpCodes.Ldloc, list);
            il.Emit(OpCodes.Ldloc, at);
            il.Emit(OpCodes.Callvirt, listType.GetProperty("Item").GetGetMethod());
            il.Emit(OpCodes.Dup);
            il.Emit(OpCodes.Stloc, item);
            il.Emit(OpCodes.Brtrue, present);
            EmitByCodec(il, i);
            il.Emit(OpCodes.Br, absent);
            il.MarkLabel(present);
            EmitMessage(il, field, index, item);
            il.MarkLabel(next);
            il.Emit(OpCodes.Ldloc, at);
            il.Emit(OpCodes.Ldc_I4_1);
            il.Emit(OpCodes.Add);
            il.Emit(OpCodes.Stloc, at);
            il.Emit(OpCodes.Br, loop);
            il.MarkLabel(absent);
        }
    }
}
