// The demo game's script assembly: what a game ships as "HotUpdateScripts.bytes". The launcher
// calls SetupGame, then RunGame, once the game scene is loaded.
using Vestra.Core;
using Vestra.Engine;

namespace HotUpdateScripts
{
    public static class Program
    {
        static int level;

        public static void SetupGame()
        {
            level = 1;
            Log.Print("SetupGame: the downloaded script assembly runs in domain \"" +
                      System.AppDomain.CurrentDomain.FriendlyName + "\"");
            Log.Print("SetupGame: level " + level + " prepared");
        }

        public static void RunGame()
        {
            Log.Print("RunGame: the game is running (" + Fib(20) + " is the 20th Fibonacci number)");
            HotUpdateLoadedHelper.Init(System.AppDomain.CurrentDomain);
        }

        static int Fib(int n) { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }
    }

    // A script behaviour on the game scene's "Player": reports its first frames.
    public class Spinner : Behaviour
    {
        int frames;

        public void Update()
        {
            frames++;
            if (frames <= 3) Log.Print("Spinner: frame " + frames + " on \"" + sceneObject.name + "\"");
            else if (frames == 4) Log.Print("Spinner: spinning quietly from now on");
        }
    }
}
