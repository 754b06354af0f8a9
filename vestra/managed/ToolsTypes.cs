// Tools by type, for scripts (binding/ToolsTypes.h):
//
//   int n = (int)Tools.ConvertSimpleType("42", typeof(int));
//   List<Door> doors = Tools.FindObjectsOfTypeAll<Door>();
//
// ConvertSimpleType converts a value to another type with the runtime's standard type
// converters (System.ComponentModel). It never throws for a value it cannot convert: it writes
// an error line and answers the type's default (zero, false, a value with every field default;
// null for classes).
//
// FindObjectsOfTypeAll lists the components of a type (an engine type, or a script behaviour
// class: the script objects its adaptors carry) under the scenes the class binding manager
// knows to be loaded, inactive objects included, objects that survive scene loads not.
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Globalization;
using System.Runtime.CompilerServices;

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

        public static List<T> FindObjectsOfTypeAll<T>() where T : Vestra.Engine.Component
        {
            object[] found = FindObjectsOfTypeAllNative(typeof(T));
            var all = new List<T>(found == null ? 0 : found.Length);
            if (found != null)
                foreach (object o in found) all.Add((T)o);
            return all;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object[] FindObjectsOfTypeAllNative(Type type);
    }
}
