// The game's entry points: the launcher calls SetupGame after it loaded this assembly, binds the
// behaviours the game scene declares (ClassBind), then calls RunGame.
using Vestra.Core;
using Vestra.Engine;

namespace HotUpdateScripts
{
    public static class Program
    {
        public static void SetupGame()
        {
            Localization.Init();
            Localization.ChangeLanguage("en-us");
            Log.Print("Higher or Lower: scripts loaded, " + Rules.PointsForRight + " point(s) for a right guess");
        }

        public static void RunGame()
        {
            HotUpdateLoadedHelper.Init(System.AppDomain.CurrentDomain);
        }
    }
}
