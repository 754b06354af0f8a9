// The localization table as scripts see it (localization/Localization.h): texts by key in the
// current language, which persists in the preferences.
using System.Runtime.CompilerServices;

namespace Vestra.Core
{
    public static class Localization
    {
        public const string CsvLoc = "Localization.csv";
        public static string CurrentLanguage { get { return GetCurrentLanguage(); } }
        public static void Init() { InitNative(); }
        public static void ChangeLanguage(string lang) { ChangeLanguageNative(lang ?? ""); }
        public static string GetString(string key) { return GetStringNative(key ?? ""); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string GetCurrentLanguage();
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void InitNative();
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void ChangeLanguageNative(string lang);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string GetStringNative(string key);
    }
}
