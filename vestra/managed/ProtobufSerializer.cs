// Protocol buffers for scripts: messages described by attributes (ProtobufAttributes.cs) read
// and written in the protocol-buffers wire format, byte for byte as the reference
// implementation's deterministic output. Classes of the loaded script assembly are messages
// like any other: the generic forms use the type argument, the forms taking a Type use it.
//
//   [ProtoMessage] class Item { [ProtoField(1)] public int id; [ProtoField(2)] public string name; }
//   byte[] bytes = Serializer.SerializeToBytes(item);
//   Item copy = Serializer.Deserialize<Item>(stream);
//
// Failures: a bad input raises ProtoException (offset and field path in its message); a class
// that cannot be a message raises InvalidOperationException saying why; null arguments raise
// ArgumentNullException. docs/protobuf.md.
using System;
using System.IO;

namespace Vestra.Protobuf
{
    public static class Serializer
    {
        // How deep messages (map entries and groups included) may nest, as the reference parser.
        public const int MaxDepth = Wire.MaxDepth;

        // ---- reading ----

        // A message of `type` from the stream's position to its end (the stream is left at its end).
        public static object Deserialize(Type type, Stream source)
        {
            if (type == null) throw new ArgumentNullException("type");
            if (source == null) throw new ArgumentNullException("source");
            MessageModel model = MessageModel.For(type);
            ArraySegment<byte> input = ReadToEnd(source, type);
            return Read(model, input.Array, input.Offset, input.Count);
        }

        public static T Deserialize<T>(Stream source)
        {
            return (T)Deserialize(typeof(T), source);
        }

        public static object Deserialize(Type type, byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            return Deserialize(type, data, 0, data.Length);
        }

        public static object Deserialize(Type type, byte[] data, int offset, int count)
        {
            if (type == null) throw new ArgumentNullException("type");
            if (data == null) throw new ArgumentNullException("data");
            if (offset < 0 || count < 0 || offset > data.Length - count)
                throw new ArgumentOutOfRangeException("count", "offset " + offset + " and count " + count + " do not lie within " +
                                                               data.Length + " bytes");
            return Read(MessageModel.For(type), data, offset, count);
        }

        public static T Deserialize<T>(byte[] data)
        {
            return (T)Deserialize(typeof(T), data);
        }

        // Reads a message into an existing one, as the wire format merges: scalars replace,
        // repeated fields and maps append, nested messages merge. Returns `message`.
        public static object Merge(object message, byte[] data)
        {
            if (message == null) throw new ArgumentNullException("message");
            if (data == null) throw new ArgumentNullException("data");
            MessageModel model = MessageModel.For(message.GetType());
            var r = new ProtoReader(data, 0, data.Length);
            r.Annotated = true;  // one pass: what it read stays in the message
            try
            {
                return model.ReadBody(r, message);
            }
            catch (ProtoException e)
            {
                e.SetRoot(model.Type.FullName);
                throw;
            }
        }

        // A new message. Input that fails is read again, from the start into another new message,
        // with the readers that name the field and path of the failure, which fail in the same
        // place (the first attempt's message is dropped).
        static object Read(MessageModel model, byte[] data, int offset, int count)
        {
            try
            {
                return model.ReadBody(new ProtoReader(data, offset, count), null);
            }
            catch (ProtoException)
            {
            }
            var r = new ProtoReader(data, offset, count);
            r.Annotated = true;
            try
            {
                return model.ReadBody(r, null);
            }
            catch (ProtoException e)
            {
                e.SetRoot(model.Type.FullName);
                throw;
            }
        }

        // What remains of the stream. A memory stream's own buffer is read in place.
        static ArraySegment<byte> ReadToEnd(Stream source, Type type)
        {
            var memory = source as MemoryStream;
            ArraySegment<byte> exposed;
            if (memory != null && memory.TryGetBuffer(out exposed))
            {
                long position = memory.Position, length = memory.Length;
                int start = (int)Math.Min(position, length);
                memory.Position = length;
                return new ArraySegment<byte>(exposed.Array, exposed.Offset + start, (int)length - start);
            }
            byte[] buffer;
            if (source.CanSeek)
            {
                long remaining = source.Length - source.Position;
                if (remaining > int.MaxValue)
                    throw new ProtoException("the stream holds " + remaining + " bytes, more than a message can have (2 GiB)", 0);
                buffer = new byte[Math.Min(Math.Max(remaining, 0) + 1, int.MaxValue)];  // one more byte notices a stream that grew
            }
            else
            {
                buffer = new byte[64 * 1024];
            }
            int count = 0;
            while (true)
            {
                if (count == buffer.Length)
                {
                    if (buffer.Length == int.MaxValue)
                        throw new ProtoException("the stream holds more bytes than a message can have (2 GiB)", 0);
                    Array.Resize(ref buffer, (int)Math.Min((long)buffer.Length * 2, int.MaxValue));
                }
                int n = source.Read(buffer, count, buffer.Length - count);
                if (n <= 0) break;
                count += n;
            }
            return new ArraySegment<byte>(buffer, 0, count);
        }

        // ---- writing ----

        // The message's bytes; its class (message.GetType()) is the message type.
        public static byte[] SerializeToBytes(object message)
        {
            if (message == null) throw new ArgumentNullException("message");
            return Write(message).ToArray();
        }

        public static void Serialize(Stream destination, object message)
        {
            if (destination == null) throw new ArgumentNullException("destination");
            if (message == null) throw new ArgumentNullException("message");
            ProtoWriter w = Write(message);
            destination.Write(w.Buffer, 0, w.Pos);
        }

        public static void Serialize<T>(Stream destination, T message)
        {
            Serialize(destination, (object)message);
        }

        // A message that cannot be written is written again, from the start, by the writers that
        // name the field and path of the failure, which fail in the same place.
        static ProtoWriter Write(object message)
        {
            MessageModel model = MessageModel.For(message.GetType());
            var w = new ProtoWriter(256);
            try
            {
                model.Write(w, message);
                return w;
            }
            catch (ProtoException)
            {
            }
            w = new ProtoWriter(256);
            w.Annotated = true;
            try
            {
                model.Write(w, message);
            }
            catch (ProtoException e)
            {
                e.SetRoot(model.Type.FullName);
                throw;
            }
            return w;
        }
    }
}
