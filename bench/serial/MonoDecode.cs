// Peer of bench_manifest: deserialises the same manifest bytes with the stock formatter and prints the
// time per decode. Compile as Manifest.exe so the stored assembly name resolves without a binder.
//   mono Manifest.exe <manifest file> <iterations>   decodes that many times, prints min and median
//   mono Manifest.exe <manifest file> serve          prints "ready", then for each line n read from
//                                                    stdin decodes n times and prints the total ms,
//                                                    so the benchmark interleaves its runs with ours
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Runtime.Serialization.Formatters.Binary;

namespace kelvo {
  [Serializable] public class Manifest { public string[] activeVariants; public string[] dirs; public AssetRef[] assets; public BundleRef[] bundles; }
  [Serializable] public class AssetRef { public string name; public int bundle; public int dir; }
  [Serializable] public class BundleRef { public string name; public int id; public int[] deps; public long len; public string hash; }

  public static class MonoDecode {
    public static int Main(string[] a) {
      byte[] bytes = File.ReadAllBytes(a[0]);
      var bf = new BinaryFormatter();
      Manifest m = null;
      for (int i = 0; i < 3; i++) m = (Manifest)bf.Deserialize(new MemoryStream(bytes));  // warm-up: JIT, type caches
      if (a[1] == "serve") {
        Console.WriteLine("ready assets={0} bundles={1}", m.assets.Length, m.bundles.Length);
        Console.Out.Flush();
        var watch = new Stopwatch();
        string line;
        while ((line = Console.In.ReadLine()) != null) {
          int n = int.Parse(line);
          watch.Restart();
          for (int i = 0; i < n; i++) m = (Manifest)bf.Deserialize(new MemoryStream(bytes));
          Console.WriteLine("{0:F6}", watch.Elapsed.TotalMilliseconds);
          Console.Out.Flush();
        }
        return m.assets.Length == 0 ? 1 : 0;
      }
      int iterations = int.Parse(a[1]);
      var times = new List<double>();
      var sw = new Stopwatch();
      for (int i = 0; i < iterations; i++) {
        var ms = new MemoryStream(bytes);
        sw.Restart();
        m = (Manifest)bf.Deserialize(ms);
        times.Add(sw.Elapsed.TotalMilliseconds);
      }
      times.Sort();
      Console.WriteLine("assets={0} bundles={1} last_asset={2}", m.assets.Length, m.bundles.Length, m.assets[m.assets.Length - 1].name);
      Console.WriteLine("min_ms={0:F3}", times[0]);
      Console.WriteLine("median_ms={0:F3}", times[times.Count / 2]);
      return 0;
    }
  }
}
