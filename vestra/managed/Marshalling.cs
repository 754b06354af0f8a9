// Helpers the native side calls when values cross into script delegates and back
// (script_bridge/ScriptValues.h).
using System.Collections.Generic;

namespace Vestra.Engine
{
    static class Marshalling
    {
        static List<int> Ints(int[] values) { return new List<int>(values); }
        static int[] IntArray(List<int> values) { return values == null ? null : values.ToArray(); }
        static List<Object> Objects(Object[] values) { return new List<Object>(values); }
        static Dictionary<string, Object> ObjectsByName(string[] names, Object[] values)
        {
            var d = new Dictionary<string, Object>(names.Length);
            for (int i = 0; i < names.Length; ++i) d[names[i]] = values[i];
            return d;
        }
    }
}
