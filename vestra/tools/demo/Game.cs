// The demo game's script assembly: what a game ships as "HotUpdateScripts.bytes". The launcher
// calls SetupGame, binds the script behaviours the game scene declares, then calls RunGame.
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
            HotUpdateLoadedHelper.Init(System.AppDomain.CurrentDomain);
        }

        static int Fib(int n) { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }
    }

    // The script behaviour the game scene declares on "World" (ClassBind).
    public class Radar : Behaviour
    {
        void OnCreate() { Log.Print("Radar: watching from \"" + sceneObject.name + "\""); }
    }

    // The script behaviour the game scene declares on "Player", with one value of each kind:
    // reports what it received and its first frames, turns the player in a routine and greets
    // from an async method.
    public class Spinner : Behaviour
    {
        public float speed;
        public string title;
        public bool loud;
        public SceneObject world;
        public Radar radar;
        public Object welcome;
        int frames;

        void OnCreate()
        {
            Log.Print("Spinner: created on \"" + sceneObject.name + "\"");
            Log.Print("Spinner: received speed " + speed.ToString(System.Globalization.CultureInfo.InvariantCulture) +
                      ", title \"" + title + "\", loud " + loud + ", world \"" + (world ? world.name : "none") +
                      "\", radar " + (radar != null ? "on \"" + radar.sceneObject.name + "\"" : "none") +
                      ", welcome \"" + (welcome ? welcome.name : "none") + "\"");
        }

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
