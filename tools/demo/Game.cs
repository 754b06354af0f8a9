// The demo game's script assembly: what a game ships as "HotUpdateScripts.bytes". The launcher
// calls SetupGame, then RunGame, once the game scene is loaded.
using System.Collections;
using System.Threading.Tasks;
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
            // The game scene's player gets its script behaviour: the engine calls it from now on.
            SceneObject player = SceneObject.FindActive("Player");
            if (player == null) Log.PrintError("RunGame: the game scene has no Player");
            else player.AddComponent<Spinner>();
            HotUpdateLoadedHelper.Init(System.AppDomain.CurrentDomain);
        }

        static int Fib(int n) { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }
    }

    // The script behaviour of the game scene's "Player": reports its first frames, turns the
    // player in a routine and greets from an async method.
    public class Spinner : Behaviour
    {
        int frames;

        void OnCreate() { Log.Print("Spinner: created on \"" + sceneObject.name + "\""); }

        void OnStart()
        {
            StartRoutine(Turn());
            Greet();
        }

        void OnUpdate()
        {
            frames++;
            if (frames <= 3) Log.Print("Spinner: frame " + frames + " on \"" + sceneObject.name + "\"");
            else if (frames == 4) Log.Print("Spinner: spinning quietly from now on");
        }

        IEnumerator Turn()
        {
            yield return new WaitSeconds(0.25f);
            sceneObject.rotation = Quaternion.Euler(0f, 90f, 0f);
            Log.Print("Spinner: turned to " + sceneObject.rotation.eulerAngles + " after a quarter of a second");
        }

        async void Greet()
        {
            await Task.Delay(100);
            Log.Print("Spinner: an await came back on the main thread");
        }
    }
}
