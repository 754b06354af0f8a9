// The framework's run-time services as scripts see them: the main-thread dispatcher and the
// step statistics (services/Loom.h, services/GameStats.h).
using System;
using System.Runtime.CompilerServices;
using System.Threading;

namespace Vestra.Core
{
    // Hands work to the engine's main thread (now, or after `time` seconds of game time) and
    // runs work on worker threads. The queuing forms work from any thread once the dispatcher
    // exists (Loom.Init on the native side).
    public static class Loom
    {
        public static void QueueOnMainThread(Action action) { Queue(action, 0f); }
        public static void QueueOnMainThread(Action action, float time) { Queue(action, time); }
        public static void QueueOnMainThread(Action<object> action, object p) { QueueWith(action, p, 0f); }
        public static void QueueOnMainThread(Action<object> action, object p, float time) { QueueWith(action, p, time); }
        // Runs `a` on a worker once a slot is free (the caller waits until then). Always null.
        public static Thread RunAsync(Action a) { Run(a); return null; }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Queue(Delegate action, float time);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void QueueWith(Delegate action, object p, float time);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Run(Delegate a);
    }

    public static class GameStats
    {
        public static float FPS { get { return GetFPS(); } }
        public static long TotalFrames { get { return GetTotalFrames(); } }
        public static bool Debug { get { return GetDebug(); } set { SetDebug(value); } }
        public static void Initialize() { InitializeNative(); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern float GetFPS();
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern long GetTotalFrames();
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool GetDebug();
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetDebug(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void InitializeNative();
    }
}
