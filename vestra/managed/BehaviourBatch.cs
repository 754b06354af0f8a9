// The per-frame callbacks of script behaviours, delivered in batches.
//
// The frame loop hands each run of consecutive script behaviours of its fixed-step, per-frame
// and late per-frame lists to the script bridge in one call (script_bridge/BehaviourBatch.h),
// which calls Deliver here once per run: one crossing from native code per list and frame
// instead of one per behaviour. Each behaviour's callback is a delegate bound once, when its
// adaptor found the method (Bind). Before each call the run's entry says whether the behaviour
// is still due: a behaviour disabled or destroyed by an earlier call of the same run gets no
// call, nor one whose adaptor stopped forwarding (that takes it out of the list too).
//
// A failure escaping a callback is logged like the engine logs a failing callback, and the run
// goes on with the next behaviour.
using System;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Vestra.Engine
{
    static unsafe class BehaviourBatch
    {
        // One call of a run, as the frame loop lays it out (platform/engine/CallbackBatch.h).
        [StructLayout(LayoutKind.Sequential)]
        struct Call
        {
            public int* position;
            public int expected;
            public int member;
        }

        // Per phase (0 fixed step, 1 per frame, 2 late per frame), the bound callback of each member.
        static readonly Action[][] calls = { new Action[64], new Action[64], new Action[64] };  // the arrays grow in place of the elements

        // Binds `method` of `target` as member `member`'s callback of `phase`.
        static void Bind(int phase, int member, object target, MethodInfo method)
        {
            Action[] table = calls[phase];
            if (member >= table.Length)
            {
                int size = table.Length;
                while (size <= member) size *= 2;
                Array.Resize(ref table, size);
                calls[phase] = table;
            }
            Action call = (Action)Delegate.CreateDelegate(typeof(Action), target, method, false);
            if (call == null)  // a callback with a result: called, the result dropped
                call = () => method.Invoke(target, null);
            table[member] = call;
        }

        static void Unbind(int phase, int member)
        {
            Action[] table = calls[phase];
            if (member < table.Length) table[member] = null;
        }

        // Forgets the callbacks of members that have left.
        static void Clear(IntPtr members, int count)
        {
            int* m = (int*)members;
            for (int i = 0; i < count; i++)
                for (int p = 0; p < 3; p++)
                    if (m[i] < calls[p].Length) calls[p][m[i]] = null;
        }

        // Delivers `phase` to a run of `count` calls. `*removals` counts removals from the frame
        // loop's lists: while it is unchanged, every call of the run is due.
        static void Deliver(int phase, IntPtr run, int count, IntPtr removals)
        {
            Call* c = (Call*)run;
            uint* removed = (uint*)removals;
            uint before = *removed;
            Action[][] all = calls;
            int i = 0;
            while (i < count)
            {
                try
                {
                    for (; i < count; i++)
                    {
                        if (*removed != before && *c[i].position != c[i].expected) continue;
                        Action[] table = all[phase];  // read again: a callback may bind others
                        int member = c[i].member;
                        if ((uint)member >= (uint)table.Length) continue;
                        Action call = table[member];
                        if (call != null) call();
                    }
                }
                catch (Exception e)
                {
                    i++;
                    Console.LogException(e);
                }
            }
        }
    }
}
