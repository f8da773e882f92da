// The platform's path separator and path-list delimiter, for page code that builds paths.
Object.defineProperty(window["@@BRIDGE_OBJECT@@"].plugins, 'path', {
  value: Object.freeze({ sep: '/', delimiter: ':' }),
  writable: false,
  configurable: false,
  enumerable: true,
});
