// The managed API that script assemblies compile against. Every member that reaches the engine
// or the framework is an internal call into the native side, bound in the file of bindings/ named
// after the source file that declares it (the externs of Log.cs: bindings/Log.cpp).
using System.Reflection;

[assembly: AssemblyTitle("Vestra.Engine")]
[assembly: AssemblyDescription("The engine and framework surface that scripts call")]
[assembly: AssemblyVersion("1.0.0.0")]
