// The synchronization context of the main thread: where the continuations of `async` methods
// of scripts run.
//
// The script bridge installs it on the engine's main thread for every new script domain, before
// any script code runs. An `await` on the main thread captures it, so the continuation is posted
// here, from whatever thread completed the awaited task, and runs on the main thread in the
// routine step of the next frame (the bridge drains the queue once per frame in which something
// was posted: script_bridge/AsyncStateMachineAdaptor.h).
//
// A failure escaping an `async void` method (the runtime posts it here to be rethrown) or any
// posted callback is reported as an unhandled error through Log.PrintError and the drain goes on;
// failures of other threads that nobody catches are reported the same way.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Threading;

namespace Vestra.Engine
{
    sealed class MainThreadContext : SynchronizationContext
    {
        static MainThreadContext main;
        static int mainThread;

        readonly object gate = new object();
        List<KeyValuePair<SendOrPostCallback, object>> pending = new List<KeyValuePair<SendOrPostCallback, object>>();
        List<KeyValuePair<SendOrPostCallback, object>> running = new List<KeyValuePair<SendOrPostCallback, object>>();

        // On the main thread, once per domain.
        static void Install()
        {
            main = new MainThreadContext();
            mainThread = Thread.CurrentThread.ManagedThreadId;
            SetSynchronizationContext(main);
            AppDomain.CurrentDomain.UnhandledException += (sender, e) =>
                Vestra.Core.Log.PrintError(e.ExceptionObject);
        }

        public override void Post(SendOrPostCallback d, object state)
        {
            if (d == null) throw new ArgumentNullException("d");
            lock (gate) pending.Add(new KeyValuePair<SendOrPostCallback, object>(d, state));
            RequestDrain();
        }

        // On the main thread at once; from another thread, posted and waited for.
        public override void Send(SendOrPostCallback d, object state)
        {
            if (d == null) throw new ArgumentNullException("d");
            if (Thread.CurrentThread.ManagedThreadId == mainThread)
            {
                d(state);
                return;
            }
            using (var done = new ManualResetEventSlim(false))
            {
                Exception failure = null;
                Post(s =>
                {
                    try { d(s); }
                    catch (Exception e) { failure = e; }
                    finally { done.Set(); }
                }, state);
                done.Wait();
                if (failure != null) throw new System.Reflection.TargetInvocationException(failure);
            }
        }

        public override SynchronizationContext CreateCopy() { return this; }

        // Runs what was posted so far; what those callbacks post waits for the next drain.
        static void Drain()
        {
            MainThreadContext c = main;
            if (c == null) return;
            List<KeyValuePair<SendOrPostCallback, object>> work;
            lock (c.gate)
            {
                work = c.pending;
                c.pending = c.running;
                c.running = work;
            }
            for (int i = 0; i < work.Count; i++)
            {
                try { work[i].Key(work[i].Value); }
                catch (Exception e) { Vestra.Core.Log.PrintError(e); }
            }
            work.Clear();
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void RequestDrain();
    }
}
