// The script's stack trace that log calls made by scripts carry.
//
// A log call whose direct caller is script code (a class of an assembly that is neither the
// managed API nor one of the runtime's own) gets, after its text, the separator line and the
// stack trace from that caller upwards; the same call made by the managed API itself (a failing
// callback it reports, a warning it writes) is left as it is.
using System.Diagnostics;
using System.Reflection;
using System.Runtime.CompilerServices;

namespace Vestra.Core
{
    static class ScriptTrace
    {
        public const string Separator = "\n\n==========Klarex StackTrace==========\n";
        static readonly Assembly api = typeof(ScriptTrace).Assembly;
        static readonly Assembly corlib = typeof(object).Assembly;

        // `text` with the trace appended when the caller of the log method is script code.
        // `depth` counts the frames between this call and the log method's caller: 1 when the
        // public log method calls this directly.
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static string Append(string text, int depth)
        {
            var trace = new StackTrace(depth + 1, true);
            if (trace.FrameCount == 0) return text;
            MethodBase caller = trace.GetFrame(0).GetMethod();
            if (caller == null || !IsScript(caller.DeclaringType)) return text;
            return text + Separator + trace.ToString();
        }

        static bool IsScript(System.Type type)
        {
            if (type == null) return false;
            Assembly a = type.Assembly;
            return a != api && a != corlib && !a.GlobalAssemblyCache;
        }
    }
}
