// Delayed and repeating calls of a script behaviour's methods by name (Invoke, InvokeRepeating,
// CancelInvoke, IsInvoking), and the waits they are made of.
//
// The engine's own delayed calls find only methods its type registry knows. For a script
// behaviour the method is looked up on the script class (instance or static, public or not,
// flattened hierarchy); a parameterless one is scheduled here: the pending calls are kept per
// method (not per object: two objects of one class that schedule the same method share one
// entry, and the later scheduling replaces the earlier entry), wait in real time scaled by the
// engine's time scale (a scale of 0 never ends a wait by time), and run from the main-thread
// queue (Loom). Anything else goes to the engine's own operation on the behaviour's component.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Threading;
using System.Threading.Tasks;
using Vestra.Engine;

namespace Vestra.Helper
{
    static class RegisterCLRMethodRedirectionHelper
    {
        internal const BindingFlags Lookup = BindingFlags.Instance | BindingFlags.Static | BindingFlags.Public |
                                             BindingFlags.NonPublic | BindingFlags.FlattenHierarchy;

        // Pending delayed calls and running repeating calls, by script method. Main thread only.
        internal static readonly Dictionary<MethodInfo, CancellationTokenSource> _invokeTokens =
            new Dictionary<MethodInfo, CancellationTokenSource>();
        internal static readonly Dictionary<MethodInfo, CancellationTokenSource> _repeatingCallTokens =
            new Dictionary<MethodInfo, CancellationTokenSource>();

        // Ends by time (real time scaled by the time scale), by the token's cancellation or by the
        // scene object's destruction; never with a failure.
        internal static async Task Wait(float seconds, CancellationToken token, SceneObject sceneObject)
        {
            var watch = Stopwatch.StartNew();
            try
            {
                while (!token.IsCancellationRequested && sceneObject)
                {
                    float scale = TimeScale();
                    if (scale != 0 && watch.ElapsedMilliseconds >= seconds * 1000 / scale) break;
                    await Task.Delay(1, token);
                }
            }
            catch (Exception) { }
        }

        internal static async void DoInvoke(float seconds, object instance, MethodInfo method, SceneObject sceneObject)
        {
            CancellationTokenSource mine;
            _invokeTokens.TryGetValue(method, out mine);
            try
            {
                if (seconds > 0) await Wait(seconds, mine.Token, sceneObject);
                if (mine.IsCancellationRequested) return;
                if (sceneObject) Vestra.Core.Loom.QueueOnMainThread(() => method.Invoke(instance, null));
            }
            finally
            {
                // Only this call's own entry: a later scheduling of the method keeps its own.
                CancellationTokenSource current;
                if (_invokeTokens.TryGetValue(method, out current) && current == mine) _invokeTokens.Remove(method);
            }
        }

        internal static async void DoInvokeRepeatedly(object instance, MethodInfo method, float delay, float interval,
                                                      SceneObject sceneObject)
        {
            if (delay > 0) await Wait(delay, Current(method), sceneObject);
            while (true)
            {
                CancellationTokenSource source;
                if (!_repeatingCallTokens.TryGetValue(method, out source) || source.IsCancellationRequested)
                {
                    _repeatingCallTokens.Remove(method);
                    return;
                }
                bool alive;
                try { alive = sceneObject; } catch (Exception) { alive = false; }
                if (!alive) source.Cancel();
                else Vestra.Core.Loom.QueueOnMainThread(() => method.Invoke(instance, null));
                await Wait(interval, Current(method), sceneObject);
            }
        }

        static CancellationToken Current(MethodInfo method)
        {
            CancellationTokenSource source;
            return _repeatingCallTokens.TryGetValue(method, out source) ? source.Token : new CancellationToken(true);
        }

        internal static void Cancel(MethodInfo method)
        {
            CancellationTokenSource source;
            if (_invokeTokens.TryGetValue(method, out source)) source.Cancel();
            if (_repeatingCallTokens.TryGetValue(method, out source)) source.Cancel();
        }

        internal static bool Pending(MethodInfo method)
        {
            CancellationTokenSource source;
            return (_invokeTokens.TryGetValue(method, out source) && !source.IsCancellationRequested) ||
                   (_repeatingCallTokens.TryGetValue(method, out source) && !source.IsCancellationRequested);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern float TimeScale();
    }
}

namespace Vestra.Engine
{
    using Helper = Vestra.Helper.RegisterCLRMethodRedirectionHelper;

    public partial class Behaviour
    {
        // A script behaviour: an object of a class outside the managed API.
        bool IsScript() { return GetType().Assembly != typeof(Behaviour).Assembly; }
        MethodInfo Named(string methodName) { return GetType().GetMethod(methodName ?? "", Helper.Lookup); }

        public void Invoke(string methodName, float time)
        {
            MethodInfo method = IsScript() ? Named(methodName) : null;
            if (method != null && method.GetParameters().Length == 0)
            {
                Helper._invokeTokens[method] = new CancellationTokenSource();
                Helper.DoInvoke(time, this, method, sceneObject);
            }
            else InvokeNative(Native(), methodName ?? "", time);
        }

        // The interval must be above 0: a repeating call yields between its rounds for that long.
        public void InvokeRepeating(string methodName, float time, float repeatRate)
        {
            if (!(repeatRate > 0))
                throw new ArgumentOutOfRangeException("repeatRate", repeatRate,
                    "InvokeRepeating(\"" + methodName + "\"): the interval must be above 0 seconds; use Invoke for a single call");
            MethodInfo method = IsScript() ? Named(methodName) : null;
            if (method == null) InvokeRepeatingNative(Native(), methodName ?? "", time, repeatRate);
            else
            {
                Helper._repeatingCallTokens[method] = new CancellationTokenSource();
                Helper.DoInvokeRepeatedly(this, method, time, repeatRate, sceneObject);
            }
        }

        public void CancelInvoke()
        {
            CancelInvokeNative(Native(), null);
            if (IsScript())
                foreach (MethodInfo m in GetType().GetMethods(Helper.Lookup)) Helper.Cancel(m);
        }

        public void CancelInvoke(string methodName)
        {
            MethodInfo method = IsScript() ? Named(methodName) : null;
            if (method == null) CancelInvokeNative(Native(), methodName ?? "");
            else Helper.Cancel(method);
        }

        public bool IsInvoking()
        {
            if (IsInvokingNative(Native(), null)) return true;
            if (IsScript())
                foreach (MethodInfo m in GetType().GetMethods(Helper.Lookup))
                    if (Helper.Pending(m)) return true;
            return false;
        }

        public bool IsInvoking(string methodName)
        {
            if (IsInvokingNative(Native(), methodName ?? "")) return true;
            MethodInfo method = IsScript() ? Named(methodName) : null;
            return method != null && Helper.Pending(method);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void InvokeNative(long id, string methodName, float time);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void InvokeRepeatingNative(long id, string methodName, float time, float repeatRate);
        // methodName null: all of them.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void CancelInvokeNative(long id, string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool IsInvokingNative(long id, string methodName);
    }
}
