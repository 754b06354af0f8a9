// Routines of script behaviours: enumerators that the engine's routine system steps once per
// frame (script_bridge/RoutineAdapter.h runs them natively).
//
//   IEnumerator Blink()
//   {
//       while (true)
//       {
//           sceneObject.SetActive(!sceneObject.activeSelf);
//           yield return new WaitSeconds(0.5f);
//       }
//   }
//   StartRoutine(Blink());
//
// What a routine may yield:
//   null, or new NextFrame()        the routine step of the next frame
//   new WaitSeconds(s)              until game time has advanced by s (time scale applies)
//   new WaitRealSeconds(s)          until real time has advanced by s
//   new WaitUntil(() => ...)        until the predicate is true (checked at once, then each frame)
//   another enumerator              runs it as a nested routine to its end
//   a Routine (from StartRoutine)   until that routine has finished or was stopped
//   an AsyncOperation               until the native operation it stands for is done
// Anything else waits for the next frame. A failure inside a routine is logged and ends it.
using System;
using System.Collections;
using System.Runtime.CompilerServices;

namespace Vestra.Engine
{
    public partial class Behaviour
    {
        // Starts `routine` on this behaviour: it runs at once up to its first yield, then resumes
        // in the routine step of later frames. It stops when the behaviour is destroyed or its
        // scene object deactivated; starting one on an inactive object logs an error and gives a
        // finished routine.
        public Routine StartRoutine(IEnumerator routine)
        {
            if (routine == null) throw new ArgumentNullException("routine");
            return new Routine(StartRoutineNative(Native(), routine));
        }
        public void StopRoutine(Routine routine)
        {
            if (routine != null) Routine.StopNative(routine.handle);
        }
        public void StopAllRoutines() { StopAllRoutinesNative(Native()); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern long StartRoutineNative(long behaviour, IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void StopAllRoutinesNative(long behaviour);
    }

    // A started routine; yield it to wait for its end.
    public sealed class Routine
    {
        internal readonly long handle;
        internal Routine(long handle) { this.handle = handle; }

        // Finished, stopped, or never started.
        public bool isDone { get { return IsDoneNative(handle); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool IsDoneNative(long handle);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void StopNative(long handle);
    }

    public sealed class NextFrame { }

    public sealed class WaitSeconds
    {
        public readonly float seconds;
        public WaitSeconds(float seconds) { this.seconds = seconds; }
    }

    public sealed class WaitRealSeconds
    {
        public readonly float seconds;
        public WaitRealSeconds(float seconds) { this.seconds = seconds; }
    }

    public sealed class WaitUntil
    {
        public readonly Func<bool> predicate;
        public WaitUntil(Func<bool> predicate)
        {
            if (predicate == null) throw new ArgumentNullException("predicate");
            this.predicate = predicate;
        }
    }

    // A native operation that completes later (an asset request, a scene load...). Native code
    // hands these out; routines yield them.
    public sealed class AsyncOperation
    {
        internal readonly long handle;
        internal AsyncOperation(long handle) { this.handle = handle; }

        public bool isDone { get { return IsDoneNative(handle); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool IsDoneNative(long handle);
    }
}
