// The hook that the interpreted game calls after its "RunGame" entry point; it runs the native
// HotUpdateLoadedHelper.Init (launcher/HotUpdateLoadedHelper.h).
using System.Runtime.CompilerServices;

public static class HotUpdateLoadedHelper
{
    public static void Init(System.AppDomain appdomain) { InitNative(); }

    [MethodImpl(MethodImplOptions.InternalCall)]
    static extern void InitNative();
}
