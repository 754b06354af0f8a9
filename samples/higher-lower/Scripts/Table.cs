// The card table: a shuffled deck, a score and a round counter. The player guesses whether the
// next card is higher or lower with the two buttons (keys h and l on the terminal). With the
// environment variable HIGHER_LOWER_AUTOPLAY=1 the table plays itself: it picks an answer and
// presses the button, as a player's key would.
using System;
using System.Collections.Generic;
using Vestra.Core;
using Vestra.Engine;
using Vestra.Engine.UI;

namespace HotUpdateScripts
{
    public class Card
    {
        public string name;
        public int value;
        public string artPath;
    }

    public class Table : Behaviour
    {
        // Declared by the game scene (ClassBind).
        public int rounds;
        public int seed;
        public Text title;
        public Text card;
        public Text status;
        public Button higher;
        public Button lower;
        public Vestra.Engine.Object deck;

        readonly List<Card> cards = new List<Card>();
        int next;      // the next card to deal
        Card current;
        int round;
        int score;
        bool autoplay;
        int frames;

        void OnStart()
        {
            autoplay = Environment.GetEnvironmentVariable("HIGHER_LOWER_AUTOPLAY") == "1";
            LoadDeck();
            Shuffle(new Random(seed));
            title.text = Localization.GetString("title");
            SetLabel(higher, "higher");
            SetLabel(lower, "lower");
            higher.onClick.AddListener(() => Guess(true));
            lower.onClick.AddListener(() => Guess(false));
            current = cards[next++];
            ShowCard(current);
            Say(string.Format(Localization.GetString("first"), current.name));
            ShowStatus();
            if (autoplay) Log.Print("Autoplay: the table picks the answers");
        }

        void OnUpdate()
        {
            // One press every few frames, so that a person watching can follow.
            if (!autoplay || round >= rounds || ++frames % 6 != 0) return;
            // A sensible player: higher below the middle of the deck, lower above it.
            bool pickHigher = current.value <= 8;
            Log.Print("Autoplay: presses [" + (pickHigher ? "h" : "l") + "] " +
                      Localization.GetString(pickHigher ? "higher" : "lower"));
            (pickHigher ? higher : lower).Click();
        }

        void Guess(bool guessedHigher)
        {
            if (round >= rounds) return;
            Card after = cards[next++ % cards.Count];
            round++;
            bool right = Rules.IsRight(guessedHigher, current.value, after.value);
            if (right) score += Rules.PointsForRight;
            ShowCard(after);
            Say(right ? string.Format(Localization.GetString("right"), after.name, current.name, Rules.PointsForRight)
                      : string.Format(Localization.GetString("wrong"), after.name, current.name));
            current = after;
            ShowStatus();
            if (round >= rounds)
            {
                higher.interactable = false;
                lower.interactable = false;
                Say(string.Format(Localization.GetString("over"), score, rounds));
            }
        }

        void LoadDeck()
        {
            var text = deck as TextAsset;
            if (text == null) throw new InvalidOperationException("the deck is missing from the game's bundles");
            foreach (string line in text.text.Split('\n'))
            {
                string[] cells = line.Trim().Split(' ');
                if (cells.Length != 3) continue;
                cards.Add(new Card { name = cells[0], value = int.Parse(cells[1]), artPath = cells[2] });
            }
            Log.Print("Deck: " + cards.Count + " cards from \"" + deck.name + "\"");
        }

        void Shuffle(Random random)
        {
            for (int i = cards.Count - 1; i > 0; --i)
            {
                int j = random.Next(i + 1);
                Card t = cards[i];
                cards[i] = cards[j];
                cards[j] = t;
            }
        }

        // The card's art comes from its bundle, loaded on demand. Its spaces become no-break
        // spaces: the terminal wraps texts at spaces and would close up the drawing.
        void ShowCard(Card c)
        {
            var art = AssetMgr.Load(c.artPath) as TextAsset;
            card.text = art != null ? art.text.TrimEnd('\n').Replace(' ', '\u00a0') : "[" + c.name + "]";
        }

        void ShowStatus() { status.text = string.Format(Localization.GetString("status"), round, rounds, score); }

        static void SetLabel(Button button, string key)
        {
            Text label = button.sceneObject.Find("Label").GetComponent<Text>();
            if (label != null) label.text = Localization.GetString(key);
        }

        static void Say(string line) { Log.Print(line); }
    }
}
