// Text forms the script bridge asks managed code for.
using System;
using System.Text;

namespace Vestra.Engine
{
    static class ScriptText
    {
        // A type's full name with its generic arguments in angle brackets:
        // "Game.Pool<Game.Enemy, System.Int32>".
        static string TypeName(Type type)
        {
            if (!type.IsGenericType) return type.FullName ?? type.Name;
            string name = type.GetGenericTypeDefinition().FullName ?? type.Name;
            int tick = name.IndexOf('`');
            if (tick >= 0) name = name.Substring(0, tick);
            var text = new StringBuilder(name).Append('<');
            Type[] arguments = type.GetGenericArguments();
            for (int i = 0; i < arguments.Length; i++)
            {
                if (i > 0) text.Append(", ");
                text.Append(TypeName(arguments[i]));
            }
            return text.Append('>').ToString();
        }
    }
}
