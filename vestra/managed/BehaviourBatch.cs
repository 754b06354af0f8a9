// The per-frame callbacks of script behaviours, delivered in batches.
//
// The frame loop hands each run of consecutive script behaviours of its fixed-step, per-frame
// and late per-frame lists to the script bridge in one call (script_bridge/DomainBridge.h),
// which calls Deliver here once per run: one crossing from native code per run and pass instead
// of one per behaviour. Before each call the run says whether the behaviour is still due: once
// anything left a list since the run began, a behaviour disabled or destroyed by an earlier call
// of the same run gets no call, nor one whose adaptor stopped forwarding (that takes it out of
// the list too).
//
// Each bound callback method gets a runner, compiled to IL once per method (a DynamicMethod
// attached to the method's class): a loop that calls the method directly on a stretch of
// consecutive members bound to it. A run is prepared once for as long as the frame loop keeps it
// (the same cut and index, platform/engine/CallbackBatch.h, and no binding changed since): its
// targets in run order and its stretches, so a pass over a run of behaviours of one class is one
// delegate call and then a plain call per behaviour. A method that cannot be compiled so is
// called through a delegate bound per member.
//
// A failure escaping a callback is logged like the engine logs a failing callback, and the run
// goes on with the next behaviour.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Reflection.Emit;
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
        const int kCallSize = 16;
        const int kExpectedOffset = 8;

        // Calls the method it was compiled for on targets[i] for i in [from, end), each while it is
        // due (see Due), writing i to `cursor` before the call.
        delegate void Runner(object[] targets, int from, int end);

        // The run being delivered (passes never nest; Deliver keeps and restores them anyway).
        static uint* removals;  // the frame loop's count of list removals...
        static uint before;     // ...as it read when the run began
        static Call* calls;
        static int cursor;      // the call being made

        const int kNone = 0;      // no callback bound
        const int kDelegate = 1;  // called through the member's delegate

        // Per phase (0 fixed step, 1 per frame, 2 late per frame) and member: the runner id, the
        // target and, for kDelegate, the delegate. The arrays of all phases grow together.
        static int[][] ids = { new int[64], new int[64], new int[64] };
        static object[][] targets = { new object[64], new object[64], new object[64] };
        static Action[][] delegates = { new Action[64], new Action[64], new Action[64] };

        static Runner[] runners = new Runner[8];
        static int runnerCount = 2;
        static readonly Dictionary<MethodInfo, int> runnerOf = new Dictionary<MethodInfo, int>();

        // A run as prepared for its cut and index: stretch s covers calls [starts[s], starts[s + 1])
        // with runner stretchIds[s].
        sealed class Prepared
        {
            public long cut;
            public IntPtr calls;
            public int count;
            public object[] targets;
            public Action[] delegates;  // only with delegate stretches
            public int[] starts;
            public int[] stretchIds;
            public int stretches;
        }
        static readonly Prepared[][] prepared = { new Prepared[4], new Prepared[4], new Prepared[4] };

        static void Grow(int member)
        {
            int size = ids[0].Length;
            if (member < size) return;
            while (size <= member) size *= 2;
            for (int p = 0; p < 3; p++)
            {
                int[] i = ids[p];
                object[] t = targets[p];
                Action[] d = delegates[p];
                Array.Resize(ref i, size);
                Array.Resize(ref t, size);
                Array.Resize(ref d, size);
                ids[p] = i;
                targets[p] = t;
                delegates[p] = d;
            }
        }

        // Forgets every prepared run: they may name callbacks that are no longer bound.
        static void Forget()
        {
            for (int p = 0; p < 3; p++) Array.Clear(prepared[p], 0, prepared[p].Length);
        }

        // Binds `method` of `target` as member `member`'s callback of `phase`.
        static void Bind(int phase, int member, object target, MethodInfo method)
        {
            Grow(member);
            Forget();
            // A runner calls its method on its targets without a cast: only instances of the
            // method's class are bound to one.
            bool instance = method.IsStatic || (target != null && method.DeclaringType != null &&
                                                method.DeclaringType.IsInstanceOfType(target));
            int id = instance ? RunnerFor(method) : kDelegate;
            Action call = null;
            if (id == kDelegate)
            {
                call = (Action)Delegate.CreateDelegate(typeof(Action), target, method, false);
                if (call == null)  // a callback with a result: called, the result dropped
                    call = () => method.Invoke(target, null);
            }
            ids[phase][member] = id;
            targets[phase][member] = target;
            delegates[phase][member] = call;
        }

        static void Unbind(int phase, int member)
        {
            Forget();
            if (member >= ids[phase].Length) return;
            ids[phase][member] = kNone;
            targets[phase][member] = null;
            delegates[phase][member] = null;
        }

        // Forgets the callbacks of members that have left.
        static void Clear(IntPtr members, int count)
        {
            int* m = (int*)members;
            for (int i = 0; i < count; i++)
                for (int p = 0; p < 3; p++)
                    Unbind(p, m[i]);
        }

        // Delivers `phase` to a run of `count` calls, the run `index` of cut `cut` (0: kept for this
        // delivery only). `*removals` counts removals from the frame loop's lists: while it is
        // unchanged, every call of the run is due.
        static void Deliver(int phase, IntPtr run, int count, IntPtr removalCount, long cut, int index)
        {
            uint* outerRemovals = removals;
            uint outerBefore = before;
            Call* outerCalls = calls;
            int outerCursor = cursor;
            removals = (uint*)removalCount;
            before = *removals;
            calls = (Call*)run;
            try
            {
                Prepared r = Prepare(phase, run, count, cut, index);
                int i = 0;
                while (i < count)
                {
                    try
                    {
                        cursor = i;  // a failure before the first call counts as call i's
                        DeliverFrom(r, i);
                        i = count;
                    }
                    catch (Exception e)
                    {
                        i = Math.Max(cursor, i) + 1;
                        Console.LogException(e);
                    }
                }
            }
            finally
            {
                removals = outerRemovals;
                before = outerBefore;
                calls = outerCalls;
                cursor = outerCursor;
            }
        }

        static bool Due(int i)
        {
            return *removals == before || *calls[i].position == calls[i].expected;
        }

        static void DeliverFrom(Prepared r, int i)
        {
            int s = 0;
            while (s + 1 < r.stretches && r.starts[s + 1] <= i) s++;
            for (; s < r.stretches; s++)
            {
                int from = Math.Max(i, r.starts[s]);
                int end = r.starts[s + 1];
                int id = r.stretchIds[s];
                if (id == kNone) continue;
                if (id == kDelegate)
                {
                    for (int k = from; k < end; k++)
                    {
                        if (!Due(k)) continue;
                        cursor = k;
                        r.delegates[k]();
                    }
                    continue;
                }
                runners[id](r.targets, from, end);
            }
        }

        static Prepared Prepare(int phase, IntPtr run, int count, long cut, int index)
        {
            Prepared[] kept = prepared[phase];
            Prepared r = null;
            if (cut != 0 && index < kept.Length)
            {
                // A run of an older cut of the list is stale; its arrays serve again when they fit
                // (lists that change every frame cut again every frame). A stale run holds only
                // targets that are still bound: every unbinding forgets them all.
                r = kept[index];
                if (r != null && r.cut == cut && r.calls == run && r.count == count) return r;
            }
            if (r == null || r.targets.Length < count)
                r = new Prepared { targets = new object[count], starts = new int[count + 1], stretchIds = new int[count] };
            else
                Array.Clear(r.targets, count, r.targets.Length - count);
            r.cut = cut;
            r.calls = run;
            r.count = count;
            r.stretches = 0;
            Call* c = (Call*)run;
            int[] table = ids[phase];
            object[] bound = targets[phase];
            int last = -1;
            for (int k = 0; k < count; k++)
            {
                int member = c[k].member;
                int id = (uint)member < (uint)table.Length ? table[member] : kNone;
                r.targets[k] = id != kNone ? bound[member] : null;
                if (id == kDelegate)
                {
                    if (r.delegates == null || r.delegates.Length < count) r.delegates = new Action[r.targets.Length];
                    r.delegates[k] = delegates[phase][member];
                }
                if (id != last)
                {
                    r.starts[r.stretches] = k;
                    r.stretchIds[r.stretches++] = id;
                    last = id;
                }
            }
            r.starts[r.stretches] = count;
            if (r.delegates != null) Array.Clear(r.delegates, count, r.delegates.Length - count);
            if (cut != 0)
            {
                if (index >= kept.Length)
                {
                    int size = kept.Length;
                    while (size <= index) size *= 2;
                    Array.Resize(ref kept, size);
                    prepared[phase] = kept;
                }
                kept[index] = r;
            }
            return r;
        }

        static int RunnerFor(MethodInfo method)
        {
            int id;
            if (runnerOf.TryGetValue(method, out id)) return id;
            Runner runner;
            try
            {
                runner = Compile(method);
            }
            catch (Exception)
            {
                runner = null;  // called through delegates instead
            }
            if (runner == null)
            {
                id = kDelegate;
            }
            else
            {
                if (runnerCount == runners.Length) Array.Resize(ref runners, runners.Length * 2);
                id = runnerCount++;
                runners[id] = runner;
            }
            runnerOf[method] = id;
            return id;
        }

        static readonly FieldInfo removalsField = Static("removals"), beforeField = Static("before"),
                                  callsField = Static("calls"), cursorField = Static("cursor");
        static FieldInfo Static(string name)
        {
            return typeof(BehaviourBatch).GetField(name, BindingFlags.NonPublic | BindingFlags.Static);
        }

        // The runner of `method`:
        //   for (; from < end; from++)
        //       if (*removals == before || *calls[from].position == calls[from].expected)
        //       { cursor = from; ((Owner)targets[from]).Method(); }
        // Its targets are what Bind checked to be instances of the method's class, so the loop
        // calls the method on them without casting again.
        static Runner Compile(MethodInfo method)
        {
            Type owner = method.DeclaringType;
            if (owner == null || owner.IsInterface || owner.IsValueType || owner.ContainsGenericParameters ||
                method.ContainsGenericParameters || method.GetParameters().Length != 0)
                return null;
            var dm = new DynamicMethod("Run_" + method.Name, null, new[] { typeof(object[]), typeof(int), typeof(int) }, owner, true);
            ILGenerator il = dm.GetILGenerator();
            LocalBuilder p = il.DeclareLocal(typeof(Call*));
            LocalBuilder removed = il.DeclareLocal(typeof(uint*)), start = il.DeclareLocal(typeof(uint));
            Label loop = il.DefineLabel(), call = il.DefineLabel(), next = il.DefineLabel(), end = il.DefineLabel();

            il.Emit(OpCodes.Ldsfld, removalsField);
            il.Emit(OpCodes.Stloc, removed);
            il.Emit(OpCodes.Ldsfld, beforeField);
            il.Emit(OpCodes.Stloc, start);
            il.MarkLabel(loop);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldarg_2);
            il.Emit(OpCodes.Bge, end);
            // due while nothing left a list, else while its position holds
            il.Emit(OpCodes.Ldloc, removed);
            il.Emit(OpCodes.Volatile);
            il.Emit(OpCodes.Ldind_U4);
            il.Emit(OpCodes.Ldloc, start);
            il.Emit(OpCodes.Beq, call);
            il.Emit(OpCodes.Ldsfld, callsField);  // p = &calls[from]
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Conv_I);
            il.Emit(OpCodes.Ldc_I4, kCallSize);
            il.Emit(OpCodes.Conv_I);
            il.Emit(OpCodes.Mul);
            il.Emit(OpCodes.Add);
            il.Emit(OpCodes.Stloc, p);
            il.Emit(OpCodes.Ldloc, p);  // *p->position
            il.Emit(OpCodes.Ldind_I);
            il.Emit(OpCodes.Volatile);
            il.Emit(OpCodes.Ldind_I4);
            il.Emit(OpCodes.Ldloc, p);  // p->expected
            il.Emit(OpCodes.Ldc_I4, kExpectedOffset);
            il.Emit(OpCodes.Conv_I);
            il.Emit(OpCodes.Add);
            il.Emit(OpCodes.Ldind_I4);
            il.Emit(OpCodes.Beq, call);
            il.Emit(OpCodes.Br, next);
            il.MarkLabel(call);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Stsfld, cursorField);
            if (!method.IsStatic)
            {
                il.Emit(OpCodes.Ldarg_0);
                il.Emit(OpCodes.Ldarg_1);
                il.Emit(OpCodes.Ldelem_Ref);
            }
            il.Emit(method.IsVirtual ? OpCodes.Callvirt : OpCodes.Call, method);
            if (method.ReturnType != typeof(void)) il.Emit(OpCodes.Pop);
            il.MarkLabel(next);
            il.Emit(OpCodes.Ldarg_1);
            il.Emit(OpCodes.Ldc_I4_1);
            il.Emit(OpCodes.Add);
            il.Emit(OpCodes.Starg_S, (byte)1);
            il.Emit(OpCodes.Br, loop);
            il.MarkLabel(end);
            il.Emit(OpCodes.Ret);
            return (Runner)dm.CreateDelegate(typeof(Runner));
        }
    }
}
