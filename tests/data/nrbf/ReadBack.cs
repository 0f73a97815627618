// Reads streams written by our manifest encoder with the stock formatter and prints every field, so the
// read-back test can compare the reference's view with ours. Compile as Manifest.exe: the assembly name
// must match the one our encoder stores, since no custom binder is used here.
using System;
using System.IO;
using System.Linq;
using System.Runtime.Serialization.Formatters.Binary;
using System.Text;

namespace kelvo {
  [Serializable] public class Manifest { public string[] activeVariants; public string[] dirs; public AssetRef[] assets; public BundleRef[] bundles; }
  [Serializable] public class AssetRef { public string name; public int bundle; public int dir; }
  [Serializable] public class BundleRef { public string name; public int id; public int[] deps; public long len; public string hash; }
  [Serializable] public class UpdateTypeManifest { public UpdateBundleRef[] bundles; }
  [Serializable] public class UpdateBundleRef { public string name; public int updateType; }

  public static class ReadBack {
    static string S(string s) { return s == null ? "null" : "\"" + s + "\""; }

    static void Strings(StringBuilder b, string label, string[] a) {
      if (a == null) { b.Append(label + " null\n"); return; }
      b.Append(label + " " + a.Length + "\n");
      foreach (var s in a) b.Append("  " + S(s) + "\n");
    }

    static string Describe(Manifest m) {
      var b = new StringBuilder();
      Strings(b, "activeVariants", m.activeVariants);
      Strings(b, "dirs", m.dirs);
      if (m.assets == null) b.Append("assets null\n");
      else {
        b.Append("assets " + m.assets.Length + "\n");
        foreach (var a in m.assets) b.Append(a == null ? "  null\n" : "  " + S(a.name) + " " + a.bundle + " " + a.dir + "\n");
      }
      if (m.bundles == null) b.Append("bundles null\n");
      else {
        b.Append("bundles " + m.bundles.Length + "\n");
        foreach (var r in m.bundles) {
          if (r == null) { b.Append("  null\n"); continue; }
          string deps = r.deps == null ? "null" : "[" + string.Join(",", r.deps.Select(d => d.ToString()).ToArray()) + "]";
          b.Append("  " + S(r.name) + " " + r.id + " " + deps + " " + r.len + " " + S(r.hash) + "\n");
        }
      }
      return b.ToString();
    }

    static string Describe(UpdateTypeManifest m) {
      var b = new StringBuilder();
      if (m.bundles == null) b.Append("bundles null\n");
      else {
        b.Append("bundles " + m.bundles.Length + "\n");
        foreach (var r in m.bundles) b.Append(r == null ? "  null\n" : "  " + S(r.name) + " " + r.updateType + "\n");
      }
      return b.ToString();
    }

    public static int Main(string[] a) {
      object o;
      using (var f = File.OpenRead(a[1])) o = new BinaryFormatter().Deserialize(f);
      string text = a[0] == "manifest" ? Describe((Manifest)o) : Describe((UpdateTypeManifest)o);
      File.WriteAllText(a[2], text, new UTF8Encoding(false));
      return 0;
    }
  }
}
