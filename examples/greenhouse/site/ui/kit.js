/* kit.js - the small UI kit of the greenhouse controller's pages.
   No dependencies and no build step. It polls the device for live values (each object answers its value
   at its own name), draws a sparkline per value, shows the value of range inputs, asks before a form is
   sent, and shows short messages. Everything degrades: without script the pages show the values the
   device put in them. */
(function (global) {
  'use strict';

  var Kit = {
    version: '1.4.2',
    ready: false,
    options: {
      pollInterval: 2000,   // ms between two rounds of polling
      staleAfter: 3,        // failed rounds before a card is marked as not updated
      historyLength: 60,    // points kept per series
      requestTimeout: 1500  // ms before a poll request is given up
    }
  };

  /* ---------------------------------------------------------------- DOM helpers */

  function $(selector, root) {
    return (root || document).querySelector(selector);
  }

  function $$(selector, root) {
    return Array.prototype.slice.call((root || document).querySelectorAll(selector));
  }

  function on(target, type, handler, options) {
    target.addEventListener(type, handler, options || false);
    return function off() {
      target.removeEventListener(type, handler, options || false);
    };
  }

  function create(tag, attributes, children) {
    var element = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (name) {
      var value = attributes[name];
      if (name === 'class') element.className = value;
      else if (name === 'text') element.textContent = value;
      else if (name.indexOf('on') === 0 && typeof value === 'function') on(element, name.slice(2), value);
      else element.setAttribute(name, value);
    });
    (children || []).forEach(function (child) {
      element.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
    });
    return element;
  }

  function ready(callback) {
    if (document.readyState !== 'loading') callback();
    else on(document, 'DOMContentLoaded', callback);
  }

  /* ---------------------------------------------------------------- numbers */

  // The device answers an object's value as decimal text followed by CR LF.
  function parseValue(text) {
    var trimmed = String(text).replace(/\s+$/, '');
    if (!/^-?\d+$/.test(trimmed)) return null;
    return parseInt(trimmed, 10);
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  function hex2(value) {
    var text = (value & 255).toString(16).toUpperCase();
    return text.length < 2 ? '0' + text : text;
  }

  // A cheap checksum of a series, so that a canvas is drawn again only when its data changed.
  function checksum(values) {
    var sum = 0;
    for (var i = 0; i < values.length; i++) sum = ((sum << 5) - sum) ^ (values[i] | 0);
    return sum;
  }

  function format(value, unit) {
    if (value === null || value === undefined) return '-';
    return String(value) + (unit ? '\u00a0' + unit : '');
  }

  /* ---------------------------------------------------------------- requests */

  // One GET with a time-out. The device closes every connection after its answer and sends values
  // without a content type, so the text is taken as it comes.
  function get(path, timeout) {
    return new Promise(function (resolve, reject) {
      var request = new XMLHttpRequest();
      var done = false;
      var timer = setTimeout(function () {
        if (done) return;
        done = true;
        request.abort();
        reject(new Error('timeout: ' + path));
      }, timeout || Kit.options.requestTimeout);
      request.open('GET', path + (path.indexOf('?') < 0 ? '?' : '&') + 't=' + Date.now(), true);
      request.onreadystatechange = function () {
        if (request.readyState !== 4 || done) return;
        done = true;
        clearTimeout(timer);
        if (request.status >= 200 && request.status < 300) resolve(request.responseText);
        else reject(new Error('HTTP ' + request.status + ': ' + path));
      };
      request.onerror = function () {
        if (done) return;
        done = true;
        clearTimeout(timer);
        reject(new Error('network: ' + path));
      };
      request.send();
    });
  }

  // The device serves one request at a time well; the values are asked for one after the other.
  function sequence(items, step) {
    return items.reduce(function (previous, item) {
      return previous.then(function (results) {
        return step(item).then(function (result) {
          results.push(result);
          return results;
        }, function (error) {
          results.push(error);
          return results;
        });
      });
    }, Promise.resolve([]));
  }

  /* ---------------------------------------------------------------- history */

  var history = {};

  function remember(name, value) {
    var series = history[name] || (history[name] = []);
    series.push(value);
    if (series.length > Kit.options.historyLength) series.shift();
    try {
      sessionStorage.setItem('kit:' + name, JSON.stringify(series));
    } catch (ignored) {
      // Private windows refuse storage; the history then lives as long as the page.
    }
    return series;
  }

  function recall(name) {
    if (history[name]) return history[name];
    try {
      var stored = JSON.parse(sessionStorage.getItem('kit:' + name) || '[]');
      history[name] = Array.isArray(stored) ? stored.filter(function (v) { return typeof v === 'number'; }) : [];
    } catch (ignored) {
      history[name] = [];
    }
    return history[name];
  }

  /* ---------------------------------------------------------------- sparklines */

  function drawSpark(canvas, values) {
    var context = canvas.getContext && canvas.getContext('2d');
    if (!context) return;
    var sum = checksum(values);
    if (canvas._kitSum === sum) return;
    canvas._kitSum = sum;

    var ratio = global.devicePixelRatio || 1;
    var width = canvas.clientWidth || canvas.width;
    var height = canvas.clientHeight || canvas.height;
    if (canvas.width !== Math.round(width * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    if (values.length < 2) return;

    var low = Math.min.apply(null, values);
    var high = Math.max.apply(null, values);
    if (high === low) { high += 1; low -= 1; }
    var step = width / (Kit.options.historyLength - 1);
    var style = getComputedStyle(canvas);
    var colour = style.getPropertyValue('--kit-accent').trim() || '#2e7d32';

    context.beginPath();
    values.forEach(function (value, index) {
      var x = width - (values.length - 1 - index) * step;
      var y = height - 4 - ((value - low) / (high - low)) * (height - 8);
      if (index === 0) context.moveTo(x, y);
      else context.lineTo(x, y);
    });
    context.lineWidth = 2;
    context.lineJoin = 'round';
    context.strokeStyle = colour;
    context.stroke();

    context.lineTo(width, height);
    context.lineTo(width - (values.length - 1) * step, height);
    context.closePath();
    context.globalAlpha = 0.12;
    context.fillStyle = colour;
    context.fill();
    context.globalAlpha = 1;
  }

  /* ---------------------------------------------------------------- live cards */

  function Card(element) {
    this.element = element;
    this.name = element.getAttribute('data-poll');
    this.unit = element.getAttribute('data-unit') || '';
    this.output = $('[data-value]', element);
    this.canvas = $('canvas[data-series]', element);
    this.failures = 0;
    var shown = this.output ? parseValue(this.output.textContent) : null;
    if (shown !== null) remember(this.name, shown);
    this.draw();
  }

  Card.prototype.update = function (value) {
    this.failures = 0;
    this.element.classList.remove('is-stale');
    if (!this.output) return;
    var previous = parseValue(this.output.textContent);
    this.output.textContent = String(value);
    if (previous !== value) {
      var valueLine = this.output.parentNode;
      valueLine.classList.remove('is-changed');
      void valueLine.offsetWidth;  // restarts the animation
      valueLine.classList.add('is-changed');
    }
    remember(this.name, value);
    this.draw();
  };

  Card.prototype.fail = function () {
    this.failures += 1;
    if (this.failures >= Kit.options.staleAfter) this.element.classList.add('is-stale');
  };

  Card.prototype.draw = function () {
    if (this.canvas) drawSpark(this.canvas, recall(this.name));
  };

  var cards = [];
  var pollTimer = null;

  function pollOnce() {
    if (!cards.length || document.hidden) return Promise.resolve();
    return sequence(cards, function (card) {
      return get(card.name).then(function (text) {
        var value = parseValue(text);
        if (value === null) card.fail();
        else card.update(value);
      }, function () {
        card.fail();
      });
    });
  }

  function startPolling() {
    stopPolling();
    var loop = function () {
      pollOnce().then(function () {
        pollTimer = setTimeout(loop, Kit.options.pollInterval);
      });
    };
    pollTimer = setTimeout(loop, Kit.options.pollInterval);
  }

  function stopPolling() {
    if (pollTimer) clearTimeout(pollTimer);
    pollTimer = null;
  }

  /* ---------------------------------------------------------------- forms */

  function enhanceRange(input) {
    var mode = input.getAttribute('data-show');
    var shown = create('span', { class: 'kit-range-value', 'aria-live': 'polite' });
    var refresh = function () {
      var value = parseInt(input.value, 10) || 0;
      shown.textContent = mode === 'hex' ? '0x' + hex2(value) + ' (' + Math.round(value / 2.55) + ' %)' : String(value);
    };
    input.parentNode.insertBefore(shown, input.nextSibling);
    on(input, 'input', refresh);
    refresh();
  }

  function enhanceForm(form) {
    $$('input[type="range"][data-show]', form).forEach(enhanceRange);
    // The device takes only the boxes that are ticked; an unticked box must be sent as 0.
    on(form, 'submit', function (event) {
      var question = form.getAttribute('data-confirm');
      if (question && !global.confirm(question)) {
        event.preventDefault();
        return;
      }
      $$('input[type="checkbox"]', form).forEach(function (box) {
        if (box.checked) return;
        var hidden = create('input', { type: 'hidden', name: box.name, value: '0' });
        form.appendChild(hidden);
      });
      $$('button[type="submit"]', form).forEach(function (button) {
        button.disabled = true;
      });
    });
    $$('input[type="number"]', form).forEach(function (input) {
      on(input, 'change', function () {
        var low = parseInt(input.min, 10), high = parseInt(input.max, 10);
        var value = parseInt(input.value, 10);
        if (!isNaN(value) && !isNaN(low) && !isNaN(high)) input.value = clamp(value, low, high);
      });
    });
  }

  /* ---------------------------------------------------------------- messages */

  var toastBox = null;

  function toast(text, kind, lifetime) {
    if (!toastBox) {
      toastBox = create('div', { class: 'kit-toasts', role: 'status', 'aria-live': 'polite' });
      document.body.appendChild(toastBox);
    }
    var message = create('div', { class: 'kit-toast is-' + (kind || 'ok'), text: text });
    toastBox.appendChild(message);
    setTimeout(function () {
      if (message.parentNode) message.parentNode.removeChild(message);
    }, lifetime || 4000);
    return message;
  }

  /* ---------------------------------------------------------------- tabs and links */

  function markActiveTab() {
    var here = location.pathname.replace(/^.*\//, '') || 'index.htm';
    $$('.kit-tabs a').forEach(function (link) {
      var target = (link.getAttribute('href') || '').replace(/^.*\//, '');
      link.classList.toggle('is-active', target === here);
      if (target === here) link.setAttribute('aria-current', 'page');
    });
  }

  /* ---------------------------------------------------------------- start */

  function start() {
    cards = $$('[data-poll]').map(function (element) { return new Card(element); });
    $$('form.kit-form').forEach(enhanceForm);
    markActiveTab();
    on(document, 'visibilitychange', function () {
      if (document.hidden) stopPolling();
      else if (cards.length) startPolling();
    });
    on(global, 'resize', function () {
      cards.forEach(function (card) {
        if (card.canvas) card.canvas._kitSum = null;
        card.draw();
      });
    });
    if (cards.length) startPolling();
    document.documentElement.classList.add('kit-ready');
    Kit.ready = true;
  }

  Kit.$ = $;
  Kit.$$ = $$;
  Kit.on = on;
  Kit.create = create;
  Kit.get = get;
  Kit.toast = toast;
  Kit.parseValue = parseValue;
  Kit.hex2 = hex2;
  Kit.poll = pollOnce;
  Kit.startPolling = startPolling;
  Kit.stopPolling = stopPolling;
  Kit.history = recall;

  global.Kit = Kit;
  ready(start);
})(window);
