// UI elements as scripts see them: texts, buttons with their click event, sliders with their
// change event (platform/ui/Elements.h). Listeners are handed to the native events through the
// delegate conversions of the engine's event actions; a click handler that throws does not
// stop the click, its failure is reported afterwards as an unhandled error.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace Vestra.Engine
{
    public delegate void EventAction();
    public delegate void EventAction<T0>(T0 arg0);

    // A native event of a UI element: AddListener / RemoveListener / RemoveAllListeners.
    public class EngineEvent
    {
        internal readonly long _owner;
        internal readonly int _which;
        // The listeners added to each native event, whichever wrapper added them (wrappers of one
        // element are made anew each time it is handed to a script).
        static readonly Dictionary<long, List<KeyValuePair<Delegate, int>>> _listeners = new Dictionary<long, List<KeyValuePair<Delegate, int>>>();

        internal EngineEvent(long owner, int which) { _owner = owner; _which = which; }

        List<KeyValuePair<Delegate, int>> _ids
        {
            get
            {
                long key = _owner * 2 + _which;
                List<KeyValuePair<Delegate, int>> ids;
                if (!_listeners.TryGetValue(key, out ids)) _listeners[key] = ids = new List<KeyValuePair<Delegate, int>>();
                return ids;
            }
        }

        public void AddListener(EventAction call) { Add(call); }
        public void RemoveListener(EventAction call) { Remove(call); }
        public void RemoveAllListeners()
        {
            var ids = _ids;
            foreach (var entry in ids) RemoveNative(_owner, _which, entry.Value);
            ids.Clear();
        }

        internal void Add(Delegate call)
        {
            if (call == null) throw new ArgumentNullException("call");
            _ids.Add(new KeyValuePair<Delegate, int>(call, AddNative(_owner, _which, call)));
        }
        internal void Remove(Delegate call)
        {
            var ids = _ids;
            for (int i = 0; i < ids.Count; ++i)
                if (ids[i].Key.Equals(call))
                {
                    RemoveNative(_owner, _which, ids[i].Value);
                    ids.RemoveAt(i);
                    return;
                }
        }

        // which: 0 a button's click, 1 a slider's value change.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int AddNative(long owner, int which, Delegate call);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void RemoveNative(long owner, int which, int id);
    }

    public class EngineEvent<T0> : EngineEvent
    {
        internal EngineEvent(long owner, int which) : base(owner, which) { }
        public void AddListener(EventAction<T0> call) { Add(call); }
        public void RemoveListener(EventAction<T0> call) { Remove(call); }
    }
}

namespace Vestra.Engine.UI
{
    public sealed class Text : Component
    {
        internal Text(long id) : base(id) { }
        public string text { get { return GetText(Native()); } set { SetText(Native(), value ?? ""); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string GetText(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetText(long id, string text);
    }

    public sealed class Button : Component
    {
        EngineEvent _onClick;
        internal Button(long id) : base(id) { }
        public EngineEvent onClick { get { return _onClick ?? (_onClick = new EngineEvent(Native(), 0)); } }
        public bool interactable { get { return GetInteractable(Native()); } set { SetInteractable(Native(), value); } }
        // A press, as its key on the terminal makes one: nothing when it is not interactable or
        // its object is inactive; otherwise its click handlers run before this returns.
        public void Click() { ClickNative(Native()); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern bool GetInteractable(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void ClickNative(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetInteractable(long id, bool value);
    }

    public sealed class Slider : Component
    {
        EngineEvent<float> _onValueChanged;
        internal Slider(long id) : base(id) { }
        public EngineEvent<float> onValueChanged { get { return _onValueChanged ?? (_onValueChanged = new EngineEvent<float>(Native(), 1)); } }
        public float value { get { return GetValue(Native()); } set { SetValue(Native(), value); } }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern float GetValue(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetValue(long id, float value);
    }
}
