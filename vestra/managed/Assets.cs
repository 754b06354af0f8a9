// Loading assets, bundles and scenes from scripts (resources/AssetMgr.h, resources/Assets.h).
//
//   TextAsset t = (TextAsset)AssetMgr.Load("Assets/Data/Items.txt", typeof(TextAsset));
//   AssetMgr.LoadAsync("Assets/UI/Title.png", null, o => Show(o));     // callback, main thread
//   Object title = await AssetMgr.LoadAsync("Assets/UI/Title.png");   // from async script code
//   AssetMgr.LoadSceneAsync("Assets/Scenes/Battle.scene", false, p => Bar(p), ok => Go(ok));
//   AssetMgr.Unload("Assets/UI/Title.png");
//
// A type is one of the engine's asset types (Vestra.Engine.TextAsset ...) or null for any.
using System;
using System.Runtime.CompilerServices;
using Vestra.Engine;
using Object = Vestra.Engine.Object;

namespace Vestra.Engine
{
    public sealed class TextAsset : Object
    {
        internal TextAsset(long id) : base(id) { }
        public string text { get { return GetText(Native()); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string GetText(long id);
    }

    public sealed class AudioClip : Object
    {
        internal AudioClip(long id) : base(id) { }
    }
}

namespace Vestra.Core
{
    // The awaitable result of an asynchronous load: completes once, on the main thread.
    public sealed class LoadResult : INotifyCompletion
    {
        bool _done;
        Object _value;
        Action _continuations;

        public bool IsDone { get { return _done; } }
        public Object value { get { return _value; } }

        public LoadResult GetAwaiter() { return this; }
        public bool IsCompleted { get { return _done; } }
        public Object GetResult() { return _value; }
        public void OnCompleted(Action continuation)
        {
            if (_done) continuation();
            else _continuations += continuation;
        }

        internal void Complete(Object value)
        {
            if (_done) return;
            _done = true;
            _value = value;
            Action c = _continuations;
            _continuations = null;
            if (c != null) c();
        }
    }

    public static class AssetMgr
    {
        public static Object Load(string path) { return Load(path, null); }
        public static Object Load(string path, Type type) { return (Object)LoadNative(path, TypeName(type)); }

        public static LoadResult LoadAsync(string path) { return LoadAsync(path, (Type)null); }
        public static LoadResult LoadAsync(string path, Type type)
        {
            var result = new LoadResult();
            LoadAsyncNative(path, TypeName(type), new Action<Object>(result.Complete));
            return result;
        }
        public static void LoadAsync(string path, Type type, Action<Object> callback)
        {
            if (callback == null) throw new ArgumentNullException("callback");
            LoadAsyncNative(path, TypeName(type), callback);
        }

        public static void Unload(string path, bool ignore = false) { UnloadNative(path, ignore); }
        public static void LoadSceneAsync(string path, bool additive, Action<float> loadingCallback = null, Action<bool> finishedCallback = null)
        {
            LoadSceneNative(path, additive, loadingCallback, finishedCallback);
        }

        public static string Error(string path) { return ErrorNative(path); }
        public static int State(string path) { return StateNative(path); }
        public static float Progress(string path) { return ProgressNative(path); }

        internal static string TypeName(Type type) { return type == null ? null : type.FullName; }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object LoadNative(string path, string type);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void LoadAsyncNative(string path, string type, Delegate callback);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void UnloadNative(string path, bool ignore);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void LoadSceneNative(string path, bool additive, Delegate loading, Delegate finished);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string ErrorNative(string path);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int StateNative(string path);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern float ProgressNative(string path);
    }
}

namespace Tessel
{
    // A load request of the resource library, held while the script holds this object.
    public sealed class AssetRequest
    {
        readonly long _id;
        AssetRequest(long id) { _id = id; }
        ~AssetRequest() { Release(_id); }

        public string url { get { return GetUrl(_id); } }
        public bool isDone { get { return GetIsDone(_id); } }
        public string error { get { return GetError(_id); } }
        public float progress { get { return GetProgress(_id); } }
        public int loadState { get { return GetLoadState(_id); } }
        public Vestra.Engine.Object asset { get { return (Vestra.Engine.Object)GetAsset(_id); } }

        // Called once, on the main thread, when the request is done.
        public event Action<AssetRequest> completed { add { AddCompleted(_id, value); } remove { } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string GetUrl(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool GetIsDone(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string GetError(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern float GetProgress(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int GetLoadState(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object GetAsset(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void AddCompleted(long id, Delegate handler);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Release(long id);
    }

    public static class Assets
    {
        public static AssetRequest LoadAssetAsync(string path, Type type) { return (AssetRequest)LoadAssetAsyncNative(path, Vestra.Core.AssetMgr.TypeName(type)); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object LoadAssetAsyncNative(string path, string type);
    }
}
