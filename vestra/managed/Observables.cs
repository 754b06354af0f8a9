// Observable values for scripts: BindableProperty<T> holds one value and tells its listeners
// when it changes. The same rules as the native observables (services/BindableProperty.h):
//
//   - an equal write (EqualityComparer<T>.Default: NaN equals NaN, 0 equals -0, 1.0m equals
//     1.00m, objects by their own Equals) keeps the stored value and tells nobody;
//   - otherwise the value is stored, OnChange is told the new value, then OnChangeWithOldVal
//     the old value and the value stored at that moment;
//   - a listener that throws ends the write there; the new value stays stored.
//
// Text form: "True"/"False", decimal digits, the character, the general float text of
// FloatText, the decimal with its scale, "null" for no object, else the object's ToString.
// Not locked: listeners run on the thread that writes.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.CompilerServices;

namespace Vestra.Core
{
    public class BindableProperty<T>
    {
        public delegate void onChange(T val);
        public delegate void onChangeWithOldVal(T oldVal, T newVal);

        public onChange OnChange;
        public onChangeWithOldVal OnChangeWithOldVal;
        private T _value;

        public BindableProperty(T val) { _value = val; }

        public T Value
        {
            get { return _value; }
            set
            {
                if (EqualityComparer<T>.Default.Equals(_value, value)) return;
                T old = _value;
                _value = value;
                onChange first = OnChange;
                if (first != null) first(value);
                onChangeWithOldVal second = OnChangeWithOldVal;
                if (second != null) second(old, _value);
            }
        }

        public void Clear() { _value = default(T); }

        public override string ToString() { return ValueText.Of(_value); }

        public static implicit operator T(BindableProperty<T> t) { return t.Value; }
    }

    // The text form of one type, resolved once per type (no boxing for value types).
    static class TextOf<T>
    {
        internal static readonly Func<T, string> Format = Make();

        static Func<T, string> Make()
        {
            Type t = typeof(T);
            if (t == typeof(float)) return (Func<T, string>)(object)new Func<float, string>(FloatText.Of);
            if (t == typeof(double)) return (Func<T, string>)(object)new Func<double, string>(FloatText.Of);
            if (t == typeof(bool)) return (Func<T, string>)(object)new Func<bool, string>(v => v ? "True" : "False");
            if (t == typeof(int)) return (Func<T, string>)(object)new Func<int, string>(v => v.ToString(CultureInfo.InvariantCulture));
            if (t == typeof(long)) return (Func<T, string>)(object)new Func<long, string>(v => v.ToString(CultureInfo.InvariantCulture));
            if (t == typeof(char)) return (Func<T, string>)(object)new Func<char, string>(v => new string(v, 1));
            if (t == typeof(string)) return (Func<T, string>)(object)new Func<string, string>(v => v ?? "null");
            return v => Slow(v);
        }

        static string Slow(T value)
        {
            object boxed = value;
            if (boxed == null) return "null";
            if (boxed is float) return FloatText.Of((float)boxed);
            if (boxed is double) return FloatText.Of((double)boxed);
            IFormattable f = boxed as IFormattable;
            if (f != null) return f.ToString(null, CultureInfo.InvariantCulture);
            return boxed.ToString();
        }
    }

    // The text form of values shared by the observables, the protected values and the JSON
    // mapper's exporters.
    public static class ValueText
    {
        public static string Of<T>(T value) { return TextOf<T>.Format(value); }
    }

    // The one general text form of floating-point numbers, the same as the native side writes:
    // the shortest digits that read back to the same value, plain for decimal exponents -4 to
    // 14 ("0.0001", "100000000000000"), otherwise "1E+15" / "1E-05"; "NaN", "Infinity",
    // "-Infinity", "-0". Independent of the culture.
    public static class FloatText
    {
        // The shortest digits: a decimal of k <= 6 (float) / 15 (double) significant digits that
        // reads back is what rounding to that many digits gives, trailing zeros dropped; beyond
        // that each longer precision is tried in turn.
        public static string Of(float value)
        {
            if (float.IsNaN(value) || float.IsInfinity(value)) return value.ToString(CultureInfo.InvariantCulture);
            if (value == 0) return BitConverter.DoubleToInt64Bits(value) < 0 ? "-0" : "0";
            for (int p = 6; p < 9; ++p)
            {
                string e = value.ToString(Formats[p], CultureInfo.InvariantCulture);
                if (float.Parse(e, NumberStyles.Float, CultureInfo.InvariantCulture) == value) return Layout(e);
            }
            return Layout(value.ToString(Formats[9], CultureInfo.InvariantCulture));
        }

        public static string Of(double value)
        {
            if (double.IsNaN(value) || double.IsInfinity(value)) return value.ToString(CultureInfo.InvariantCulture);
            if (value == 0) return BitConverter.DoubleToInt64Bits(value) < 0 ? "-0" : "0";
            for (int p = 15; p < 17; ++p)
            {
                string e = value.ToString(Formats[p], CultureInfo.InvariantCulture);
                if (double.Parse(e, NumberStyles.Float, CultureInfo.InvariantCulture) == value) return Layout(e);
            }
            return Layout(value.ToString(Formats[17], CultureInfo.InvariantCulture));
        }

        // "E0" .. "E16": p significant digits.
        static readonly string[] Formats = MakeFormats();
        static string[] MakeFormats()
        {
            var f = new string[18];
            for (int p = 1; p < 18; ++p) f[p] = "E" + (p - 1);
            return f;
        }

        public static float ParseFloat(string text) { return float.Parse(text, NumberStyles.Float, CultureInfo.InvariantCulture); }
        public static double ParseDouble(string text) { return double.Parse(text, NumberStyles.Float, CultureInfo.InvariantCulture); }

        // "-1.25E+003" -> "-1250"; "1.5E+015" -> "1.5E+15".
        static string Layout(string e)
        {
            int at = e.IndexOf('E');
            string mantissa = e.Substring(0, at);
            int exponent = int.Parse(e.Substring(at + 1), CultureInfo.InvariantCulture);
            bool negative = mantissa[0] == '-';
            string digits = mantissa.Replace("-", "").Replace(".", "").TrimEnd('0');
            if (digits.Length == 0) digits = "0";
            string sign = negative ? "-" : "";
            if (exponent >= -4 && exponent <= 14)
            {
                if (exponent < 0) return sign + "0." + new string('0', -exponent - 1) + digits;
                if (digits.Length <= exponent + 1) return sign + digits + new string('0', exponent + 1 - digits.Length);
                return sign + digits.Substring(0, exponent + 1) + "." + digits.Substring(exponent + 1);
            }
            string m = digits.Length > 1 ? digits.Substring(0, 1) + "." + digits.Substring(1) : digits;
            return sign + m + "E" + (exponent < 0 ? "-" : "+") + Math.Abs(exponent).ToString("00", CultureInfo.InvariantCulture);
        }
    }

    // A native observable seen from scripts: its value is the native one, and listeners added
    // to OnChange / OnChangeWithOldVal are handed to the native observable (through the delegate
    // conversions of BindableProperty<long> and BindableProperty<object>), so native writes
    // reach them. T is long or object. Made by the native side (script_bridge/NativeObservables.h).
    public sealed class NativeProperty<T>
    {
        readonly long _id;
        readonly List<KeyValuePair<Delegate, long>> _tokens = new List<KeyValuePair<Delegate, long>>();

        internal NativeProperty(long id) { _id = id; }
        ~NativeProperty() { Release(_id); }

        public T Value
        {
            get { return (T)GetValue(_id); }
            set { SetValue(_id, value); }
        }

        public event BindableProperty<T>.onChange OnChange
        {
            add { if (value != null) _tokens.Add(new KeyValuePair<Delegate, long>(value, Subscribe(_id, value, false))); }
            remove { Unsubscribe(value); }
        }
        public event BindableProperty<T>.onChangeWithOldVal OnChangeWithOldVal
        {
            add { if (value != null) _tokens.Add(new KeyValuePair<Delegate, long>(value, Subscribe(_id, value, true))); }
            remove { Unsubscribe(value); }
        }

        void Unsubscribe(Delegate d)
        {
            for (int i = _tokens.Count - 1; i >= 0; --i)
                if (_tokens[i].Key.Equals(d))
                {
                    Unsubscribe(_id, _tokens[i].Value);
                    _tokens.RemoveAt(i);
                    return;
                }
        }

        public void Clear() { ClearValue(_id); }
        public override string ToString() { return Text(_id); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object GetValue(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetValue(long id, object value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void ClearValue(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string Text(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern long Subscribe(long id, Delegate listener, bool withOldValue);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Unsubscribe(long id, long token);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Release(long id);
    }

    // Made by the native side (script_bridge/NativeObservables.h).
    static class NativeProperties
    {
        static NativeProperty<long> Long(long id) { return new NativeProperty<long>(id); }
        static NativeProperty<object> Object(long id) { return new NativeProperty<object>(id); }
    }
}
