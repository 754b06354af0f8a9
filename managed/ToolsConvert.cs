// Tools.ConvertSimpleType: a value converted to another type by the runtime's standard type
// converters (System.ComponentModel), for scripts.
//
//   int n = (int)Tools.ConvertSimpleType("42", typeof(int));
//   var c = (Color)Tools.ConvertSimpleType("Red", typeof(Color));
//
// It never throws for a value it cannot convert: it writes an error line and answers the type's
// default (zero, false, a value with every field default; null for classes).
using System;
using System.ComponentModel;
using System.Globalization;

namespace Vestra.Core
{
    public static partial class Tools
    {
        public static object ConvertSimpleType(object value, Type destinationType)
        {
            if (value == null) return null;
            if (destinationType == null) throw new ArgumentNullException("destinationType");
            if (destinationType.IsInstanceOfType(value)) return value;
            string text = value as string;
            if (text != null && text.Length == 0) return DefaultOf(destinationType);
            try
            {
                TypeConverter to = TypeDescriptor.GetConverter(destinationType);
                if (to != null && to.CanConvertFrom(value.GetType()))
                    return to.ConvertFrom(null, CultureInfo.CurrentCulture, value);
                TypeConverter from = TypeDescriptor.GetConverter(value.GetType());
                if (!from.CanConvertTo(destinationType))
                    Log.PrintError("无法转换成类型：'" + value + "' ==> " + destinationType.Name);
                return from.ConvertTo(null, CultureInfo.CurrentCulture, value, destinationType);
            }
            catch (Exception e)
            {
                Log.PrintError("类型转换出错：'" + value + "' ==> " + destinationType.Name + "\n" + e.Message);
            }
            return DefaultOf(destinationType);
        }

        static object DefaultOf(Type type) { return type.IsValueType ? Activator.CreateInstance(type) : null; }
    }
}
