// The rules of the game, in one place: a hot update that changes a rule changes this file.
namespace HotUpdateScripts
{
    public static class Rules
    {
        // Points for a right guess.
        public const int PointsForRight = 1;

        // An equal card: neither higher nor lower, so no guess is right.
        public static bool IsRight(bool guessedHigher, int before, int after)
        {
            return guessedHigher ? after > before : after < before;
        }
    }
}
