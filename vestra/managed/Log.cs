// The framework's console log, as scripts see it: one console line per call, with the
// framework's fixed prefixes (see services/Log.h).
using System.Runtime.CompilerServices;

namespace Vestra.Core
{
    public static class Log
    {
        public static void Print() { PrintText(""); }
        // Called by a script, the one-object forms append the separator line and the script's
        // stack trace (ScriptTrace.cs).
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void Print(object message) { PrintText(ScriptTrace.Append(Text.Of(message), 1)); }
        public static void PrintWarning() { PrintWarningText(""); }
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void PrintWarning(object message) { PrintWarningText(ScriptTrace.Append(Text.Of(message), 1)); }
        public static void PrintError() { PrintErrorText(""); }
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void PrintError(object message) { PrintErrorText(ScriptTrace.Append(Text.Of(message), 1)); }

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
