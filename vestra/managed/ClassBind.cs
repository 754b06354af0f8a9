// Class binding as scripts see it (binding/ClassBind.h): the declarations a ClassBind component
// binds, and the component's AddClass and Active for declarations a script makes itself.
//
//   var data = new ClassData { className = "Door" };
//   object door = classBind.AddClass(data);   // the script object, carried by a new adaptor
//   classBind.Active(data);                   // enables the adaptor, runs OnCreate
//
// A scene's own declarations are bound by the binding manager; scripts read and write the
// stored fields of a ClassData (classNamespace, className, activeAfter, fields) and read its
// run-time state, which AddClass and Active keep.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using Vestra.Engine;

namespace Vestra.Core
{
    // Marks members of script classes; nothing at run time reads it.
    [AttributeUsage(AttributeTargets.All, AllowMultiple = false, Inherited = true)]
    public class ClassBindIgnoreAttribute : Attribute
    {
    }

    // One declared field value: the member that receives it, its kind and its text (or scene object).
    [Serializable]
    public class ClassField
    {
        public enum FieldType
        {
            Number = 0,
            String = 1,
            Bool = 2,
            SceneObject = 3,
            Component = 4,
            HotUpdateResource = 5,
            NotSupported = 6,
        }

        public FieldType fieldType;
        public string fieldName;
        public string value;
        public SceneObject sceneObject;
    }

    // The ordered list of field values of a declaration.
    [Serializable]
    public class FieldList : List<ClassField>
    {
    }

    // One declared script class.
    [Serializable]
    public class ClassData
    {
        public string classNamespace = "HotUpdateScripts";
        public string className = "";
        public bool activeAfter = true;
        public FieldList fields = new FieldList();

        // Run-time state, kept by ClassBind.AddClass and Active.
        bool _boundData, _added, _activated;
        Behaviour _clrInstance;
        Type _classType;

        // At least one declared field value was assigned.
        public bool BoundData { get { return _boundData; } set { _boundData = value; } }
        // The script object exists and its adaptor is attached.
        public bool Added { get { return _added; } set { _added = value; } }
        // The activation step has run.
        public bool Activated { get { return _activated; } set { _activated = value; } }
        // The adaptor component that carries the script object.
        public Behaviour ClrInstance { get { return _clrInstance; } set { _clrInstance = value; } }
        // The script class, once AddClass found it.
        public Type ClassType { get { return _classType; } set { _classType = value; } }

        // classNamespace + "." + className, or className alone without a namespace.
        public string FullName
        {
            get { return string.IsNullOrEmpty(classNamespace) ? className : classNamespace + "." + className; }
        }
    }

    // The component that declares the script behaviours of its scene object.
    public sealed class ClassBind : Behaviour
    {
        internal ClassBind(long id) : base(id) { }

        // Creates the declared script object with the adaptor that carries it on this scene
        // object (left disabled until Active); null, after an error line, when the class or its
        // adaptor is missing.
        public object AddClass(ClassData classData)
        {
            if (classData == null) throw new ArgumentNullException("classData");
            string failure;
            object script = AddClassNative(Native(), classData, out failure);
            Raise(failure);
            return script;
        }

        // Enables the adaptor and runs the creation method, then removes this component at the
        // end of the frame (with activeAfter false it only removes it).
        public void Active(ClassData classData)
        {
            if (classData == null) throw new ArgumentNullException("classData");
            string failure;
            ActiveNative(Native(), classData, out failure);
            Raise(failure);
        }

        // A binding pass over this component's declarations, unless the last one found it.
        public void BindSelf()
        {
            string failure;
            BindSelfNative(Native(), out failure);
            Raise(failure);
        }

        // A failure inside the call (a script constructor or creation method that threw, for
        // instance) reaches the caller with the failure's full text.
        static void Raise(string failure)
        {
            if (failure != null) throw new System.Reflection.TargetInvocationException(failure, null);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern object AddClassNative(long id, ClassData classData, out string failure);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void ActiveNative(long id, ClassData classData, out string failure);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void BindSelfNative(long id, out string failure);
    }
}
