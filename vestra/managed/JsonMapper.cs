// The scripts' JSON mapper: Newtonsoft.Json with exporters and importers registered per type.
//
//   string json = JsonMapper.ToJson(player);            // or JsonConvert.SerializeObject(player)
//   Player back = JsonMapper.ToObject<Player>(json);
//
// An exporter writes a value of its type; an importer builds a value of its type from a JSON
// string (other JSON kinds are read by the mapper's own rules for numbers, and refused for the
// rest). The registration classes register the framework's pairs (Vestra.Helper.
// JsonMapperRegistrations): the float, the observables and the protected values, each written
// as its text form in quotes. The mapper's settings are also the default settings of JsonConvert.
// Registration happens on the main thread before scripts run; reading and writing may run on
// any thread.
using System;
using System.Collections.Generic;
using System.Globalization;
using Newtonsoft.Json;
using Newtonsoft.Json.Linq;
using Newtonsoft.Json.Serialization;

namespace Vestra.Json
{
    public delegate void ExporterFunc<T>(T obj, JsonWriter writer);
    public delegate TValue ImporterFunc<TJson, TValue>(TJson input);

    public static class JsonMapper
    {
        static readonly object _lock = new object();
        static Dictionary<Type, JsonConverter> _converters = new Dictionary<Type, JsonConverter>();
        public static readonly JsonSerializerSettings Settings = new JsonSerializerSettings
        {
            DateParseHandling = DateParseHandling.None,
            ContractResolver = new MapperResolver(new Dictionary<Type, JsonConverter>()),
        };

        static JsonMapper() { JsonConvert.DefaultSettings = () => Settings; }

        public static void RegisterExporter<T>(ExporterFunc<T> exporter) { Entry<T>().exporter = exporter; }
        // The importer applies when the JSON input is a string (TJson is string).
        public static void RegisterImporter<TJson, TValue>(ImporterFunc<TJson, TValue> importer)
        {
            if (typeof(TJson) != typeof(string))
                throw new ArgumentException("the mapper's importers read JSON strings; " + typeof(TJson) + " is not one");
            Entry<TValue>().importer = (ImporterFunc<string, TValue>)(object)importer;
        }

        // How many types have an exporter or an importer.
        public static int Count { get { lock (_lock) return _converters.Count; } }
        public static bool Has(Type type) { lock (_lock) return _converters.ContainsKey(type); }

        public static string ToJson(object value) { return JsonConvert.SerializeObject(value, Settings); }
        public static T ToObject<T>(string json) { return JsonConvert.DeserializeObject<T>(json, Settings); }
        public static object ToObject(string json, Type type) { return JsonConvert.DeserializeObject(json, type, Settings); }

        static MapperConverter<T> Entry<T>()
        {
            lock (_lock)
            {
                JsonConverter c;
                if (!_converters.TryGetValue(typeof(T), out c))
                {
                    c = new MapperConverter<T>();
                    var next = new Dictionary<Type, JsonConverter>(_converters);
                    next[typeof(T)] = c;
                    _converters = next;
                    // A new resolver: contracts cached before this registration are dropped.
                    Settings.ContractResolver = new MapperResolver(next);
                }
                return (MapperConverter<T>)c;
            }
        }
    }

    // Gives each type its converter once, when its contract is made (not a search per value).
    sealed class MapperResolver : DefaultContractResolver
    {
        readonly Dictionary<Type, JsonConverter> _converters;
        public MapperResolver(Dictionary<Type, JsonConverter> converters) : base(false) { _converters = converters; }

        protected override JsonContract CreateContract(Type objectType)
        {
            JsonContract contract = base.CreateContract(objectType);
            JsonConverter c;
            if (_converters.TryGetValue(objectType, out c)) contract.Converter = c;
            return contract;
        }
    }

    sealed class MapperConverter<T> : JsonConverter
    {
        internal ExporterFunc<T> exporter;
        internal ImporterFunc<string, T> importer;

        public override bool CanConvert(Type objectType) { return objectType == typeof(T); }
        public override bool CanRead { get { return true; } }
        public override bool CanWrite { get { return true; } }

        public override void WriteJson(JsonWriter writer, object value, JsonSerializer serializer)
        {
            if (exporter != null) exporter((T)value, writer);
            else writer.WriteValue(value);
        }

        public override object ReadJson(JsonReader reader, Type objectType, object existingValue, JsonSerializer serializer)
        {
            switch (reader.TokenType)
            {
                case JsonToken.String:
                    if (importer != null) return importer((string)reader.Value);
                    break;
                case JsonToken.Null:
                    return default(T);
                case JsonToken.Integer:
                case JsonToken.Float:
                    if (typeof(T).IsPrimitive) return Convert.ChangeType(reader.Value, typeof(T), CultureInfo.InvariantCulture);
                    break;
            }
            throw new JsonSerializationException("A " + typeof(T) + " is read from a JSON string, not from " + reader.TokenType + " (path '" + reader.Path + "')");
        }
    }

    // JSON values as they cross to and from native code (the text in between).
    public static class JsonText
    {
        public static JToken Parse(string text) { return string.IsNullOrEmpty(text) ? JValue.CreateNull() : JToken.Parse(text); }
        public static string Print(JToken value) { return value == null ? "null" : value.ToString(Formatting.None); }
    }
}

namespace Vestra.Helper
{
    using Vestra.Core;
    using Vestra.Json;

    // The mapper's pairs of the framework, in their order: for each type an exporter that
    // writes the value's text form as a JSON string, then an importer that builds the value
    // from such a string. The functions are made once (static) and registered again when the
    // registration runs again.
    public static class JsonMapperRegistrations
    {
        static void Text<T>(T v, JsonWriter w) where T : struct { w.WriteValue(v.ToString()); }
        static void Observable<T>(BindableProperty<T> p, JsonWriter w) { w.WriteValue(p.ToString()); }

        static readonly ExporterFunc<float> floatOut = (v, w) => w.WriteValue(FloatText.Of(v));
        static readonly ImporterFunc<string, float> floatIn = s => FloatText.ParseFloat(s);

        static readonly ExporterFunc<BindableProperty<object>> objectOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<object>> objectIn = s => new BindableProperty<object>(s);
        static readonly ExporterFunc<BindableProperty<byte>> byteOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<byte>> byteIn = s => new BindableProperty<byte>(byte.Parse(s, NumberStyles.Integer, CultureInfo.InvariantCulture));
        static readonly ExporterFunc<BindableProperty<sbyte>> sbyteOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<sbyte>> sbyteIn = s => new BindableProperty<sbyte>(sbyte.Parse(s, NumberStyles.Integer, CultureInfo.InvariantCulture));
        static readonly ExporterFunc<BindableProperty<int>> intOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<int>> intIn = s => new BindableProperty<int>(int.Parse(s, NumberStyles.Integer, CultureInfo.InvariantCulture));
        static readonly ExporterFunc<BindableProperty<uint>> uintOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<uint>> uintIn = s => new BindableProperty<uint>(uint.Parse(s, NumberStyles.Integer, CultureInfo.InvariantCulture));
        static readonly ExporterFunc<BindableProperty<bool>> boolOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<bool>> boolIn = s => new BindableProperty<bool>(bool.Parse(s));
        static readonly ExporterFunc<BindableProperty<short>> shortOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<short>> shortIn = s => new BindableProperty<short>(short.Parse(s, NumberStyles.Integer, CultureInfo.InvariantCulture));
        static readonly ExporterFunc<BindableProperty<ushort>> ushortOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<ushort>> ushortIn = s => new BindableProperty<ushort>(ushort.Parse(s, NumberStyles.Integer, CultureInfo.InvariantCulture));
        static readonly ExporterFunc<BindableProperty<long>> longOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<long>> longIn = s => new BindableProperty<long>(long.Parse(s, NumberStyles.Integer, CultureInfo.InvariantCulture));
        static readonly ExporterFunc<BindableProperty<ulong>> ulongOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<ulong>> ulongIn = s => new BindableProperty<ulong>(ulong.Parse(s, NumberStyles.Integer, CultureInfo.InvariantCulture));
        static readonly ExporterFunc<BindableProperty<char>> charOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<char>> charIn = s => new BindableProperty<char>(ProtectedValues.SingleChar(s));
        static readonly ExporterFunc<BindableProperty<double>> doubleOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<double>> doubleIn = s => new BindableProperty<double>(FloatText.ParseDouble(s));
        static readonly ExporterFunc<BindableProperty<float>> floatPropOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<float>> floatPropIn = s => new BindableProperty<float>(FloatText.ParseFloat(s));
        static readonly ExporterFunc<BindableProperty<decimal>> decimalOut = Observable;
        static readonly ImporterFunc<string, BindableProperty<decimal>> decimalIn = s => new BindableProperty<decimal>(decimal.Parse(s, NumberStyles.Number, CultureInfo.InvariantCulture));

        static readonly ExporterFunc<ProtectedInt> pIntOut = Text;
        static readonly ImporterFunc<string, ProtectedInt> pIntIn = s => new ProtectedInt(s);
        static readonly ExporterFunc<ProtectedBool> pBoolOut = Text;
        static readonly ImporterFunc<string, ProtectedBool> pBoolIn = s => new ProtectedBool(s);
        static readonly ExporterFunc<ProtectedByte> pByteOut = Text;
        static readonly ImporterFunc<string, ProtectedByte> pByteIn = s => new ProtectedByte(s);
        static readonly ExporterFunc<ProtectedLong> pLongOut = Text;
        static readonly ImporterFunc<string, ProtectedLong> pLongIn = s => new ProtectedLong(s);
        static readonly ExporterFunc<ProtectedSByte> pSByteOut = Text;
        static readonly ImporterFunc<string, ProtectedSByte> pSByteIn = s => new ProtectedSByte(s);
        static readonly ExporterFunc<ProtectedShort> pShortOut = Text;
        static readonly ImporterFunc<string, ProtectedShort> pShortIn = s => new ProtectedShort(s);
        static readonly ExporterFunc<ProtectedUInt> pUIntOut = Text;
        static readonly ImporterFunc<string, ProtectedUInt> pUIntIn = s => new ProtectedUInt(s);
        static readonly ExporterFunc<ProtectedULong> pULongOut = Text;
        static readonly ImporterFunc<string, ProtectedULong> pULongIn = s => new ProtectedULong(s);
        static readonly ExporterFunc<ProtectedUShort> pUShortOut = Text;
        static readonly ImporterFunc<string, ProtectedUShort> pUShortIn = s => new ProtectedUShort(s);
        static readonly ExporterFunc<ProtectedChar> pCharOut = Text;
        static readonly ImporterFunc<string, ProtectedChar> pCharIn = s => new ProtectedChar(s);
        static readonly ExporterFunc<ProtectedString> pStringOut = Text;
        static readonly ImporterFunc<string, ProtectedString> pStringIn = s => new ProtectedString(s);
        static readonly ExporterFunc<ProtectedFloat> pFloatOut = Text;
        static readonly ImporterFunc<string, ProtectedFloat> pFloatIn = s => new ProtectedFloat(s);
        static readonly ExporterFunc<ProtectedDecimal> pDecimalOut = Text;
        static readonly ImporterFunc<string, ProtectedDecimal> pDecimalIn = s => new ProtectedDecimal(s);
        static readonly ExporterFunc<ProtectedDouble> pDoubleOut = Text;
        static readonly ImporterFunc<string, ProtectedDouble> pDoubleIn = s => new ProtectedDouble(s);

        static void Pair<T>(ExporterFunc<T> exporter, ImporterFunc<string, T> importer)
        {
            JsonMapper.RegisterExporter(exporter);
            JsonMapper.RegisterImporter(importer);
        }

        public static void Register()
        {
            Pair(floatOut, floatIn);
            Pair(objectOut, objectIn);
            Pair(byteOut, byteIn);
            Pair(sbyteOut, sbyteIn);
            Pair(intOut, intIn);
            Pair(uintOut, uintIn);
            Pair(boolOut, boolIn);
            Pair(shortOut, shortIn);
            Pair(ushortOut, ushortIn);
            Pair(longOut, longIn);
            Pair(ulongOut, ulongIn);
            Pair(charOut, charIn);
            Pair(doubleOut, doubleIn);
            Pair(floatPropOut, floatPropIn);
            Pair(decimalOut, decimalIn);
            Pair(pIntOut, pIntIn);
            Pair(pBoolOut, pBoolIn);
            Pair(pByteOut, pByteIn);
            Pair(pLongOut, pLongIn);
            Pair(pSByteOut, pSByteIn);
            Pair(pShortOut, pShortIn);
            Pair(pUIntOut, pUIntIn);
            Pair(pULongOut, pULongIn);
            Pair(pUShortOut, pUShortIn);
            Pair(pCharOut, pCharIn);
            Pair(pStringOut, pStringIn);
            Pair(pFloatOut, pFloatIn);
            Pair(pDecimalOut, pDecimalIn);
            Pair(pDoubleOut, pDoubleIn);
        }

        // The types in registration order (for the native side's checks).
        public static string[] Types()
        {
            return new string[] {
                typeof(float).FullName, typeof(BindableProperty<object>).FullName, typeof(BindableProperty<byte>).FullName,
                typeof(BindableProperty<sbyte>).FullName, typeof(BindableProperty<int>).FullName, typeof(BindableProperty<uint>).FullName,
                typeof(BindableProperty<bool>).FullName, typeof(BindableProperty<short>).FullName, typeof(BindableProperty<ushort>).FullName,
                typeof(BindableProperty<long>).FullName, typeof(BindableProperty<ulong>).FullName, typeof(BindableProperty<char>).FullName,
                typeof(BindableProperty<double>).FullName, typeof(BindableProperty<float>).FullName, typeof(BindableProperty<decimal>).FullName,
                typeof(ProtectedInt).FullName, typeof(ProtectedBool).FullName, typeof(ProtectedByte).FullName, typeof(ProtectedLong).FullName,
                typeof(ProtectedSByte).FullName, typeof(ProtectedShort).FullName, typeof(ProtectedUInt).FullName, typeof(ProtectedULong).FullName,
                typeof(ProtectedUShort).FullName, typeof(ProtectedChar).FullName, typeof(ProtectedString).FullName, typeof(ProtectedFloat).FullName,
                typeof(ProtectedDecimal).FullName, typeof(ProtectedDouble).FullName,
            };
        }
    }
}
