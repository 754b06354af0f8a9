// The engine console, written to directly (without the framework's prefixes).
using System.Runtime.CompilerServices;

namespace Vestra.Engine
{
    public static class Console
    {
        // Called by a script, message, warning and error append the separator line and the
        // script's stack trace (ScriptTrace.cs).
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void Log(object message) { Write(0, Vestra.Core.ScriptTrace.Append(Vestra.Core.Text.Of(message), 1)); }
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void LogWarning(object message) { Write(1, Vestra.Core.ScriptTrace.Append(Vestra.Core.Text.Of(message), 1)); }
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void LogError(object message) { Write(2, Vestra.Core.ScriptTrace.Append(Vestra.Core.Text.Of(message), 1)); }
        public static void LogException(System.Exception exception) { Write(3, Vestra.Core.Text.Of(exception)); }

        // level: 0 message, 1 warning, 2 error, 3 exception.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Write(int level, string text);
    }
}
