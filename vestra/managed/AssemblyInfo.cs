// The managed API that script assemblies compile against. Every member that reaches the engine
// or the framework is an internal call into the native side (managed/ManagedApi.cpp).
using System.Reflection;

[assembly: AssemblyTitle("Vestra.Engine")]
[assembly: AssemblyDescription("The engine and framework surface that scripts call")]
[assembly: AssemblyVersion("1.0.0.0")]
