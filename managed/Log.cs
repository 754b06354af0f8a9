// The framework's console log, as scripts see it: one console line per call, with the
// framework's fixed prefixes (see services/Log.h).
using System.Runtime.CompilerServices;

namespace Vestra.Core
{
    public static class Log
    {
        public static void Print() { PrintText(""); }
        public static void Print(object message) { PrintText(Text.Of(message)); }
        public static void PrintWarning() { PrintWarningText(""); }
        public static void PrintWarning(object message) { PrintWarningText(Text.Of(message)); }
        public static void PrintError() { PrintErrorText(""); }
        public static void PrintError(object message) { PrintErrorText(Text.Of(message)); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void PrintText(string text);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void PrintWarningText(string text);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void PrintErrorText(string text);
    }

    static class Text
    {
        // The text form of a value: null is empty, everything else its ToString().
        public static string Of(object value) { return value == null ? "" : value.ToString(); }
    }
}
