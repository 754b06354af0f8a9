// A new version's trial (docs/releasing.md, "On the device"): the game says that it runs well.
using System.Runtime.CompilerServices;

namespace Vestra.Core
{
    public static class Trial
    {
        // The game is healthy: a version on trial becomes the good one now, and the last good
        // version kept beside it is removed. Nothing when the version is not on trial.
        public static void ReportHealthy() { ReportHealthyNative(); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void ReportHealthyNative();
    }
}
