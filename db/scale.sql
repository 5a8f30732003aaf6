-- Benchmark data generator, kept apart from the demo data.
--   select kolva_bench.gerar_escala(2, 100000, 1000000, 100000, 3);
-- Adds companies, warehouses with two chambers each, products with their
-- materials and average costs, boxes, a product per company with a whole
-- chamber of available boxes (10,000, for the batch by lot), and
-- requisitions whose items hold
-- boxes of their own company (every third requisition closed). Keys start
-- above everything present (and above the demo's small keys); requisition
-- and item keys come from the module's sequences. Can be run again: each
-- run adds another batch.

create schema if not exists kolva_bench;

create or replace function kolva_bench.gerar_escala(p_empresas integer,
                                                    p_produtos integer,
                                                    p_caixas bigint,
                                                    p_requisicoes integer,
                                                    p_itens_por_requisicao integer)
returns text language plpgsql as $$
declare
    t0        timestamptz := clock_timestamp();
    v_itens   bigint := p_requisicoes::bigint * p_itens_por_requisicao;
    v_emp0    integer;
    v_almox0  integer;
    v_cam0    integer;
    v_end0    integer;
    v_prod0   bigint;
    v_cod0    bigint;
    v_lote0   bigint;
    v_caixa0  numeric;
    v_req0    bigint;
    v_item0   bigint;
    v_tipo    constant integer := 9000;
    v_lote_cx constant integer := 10000; -- boxes of each company's batch product
    v_rapido  boolean;
    v_log     text := '';
begin
    if p_empresas < 1 or p_produtos < 1 or p_caixas < 0 or p_requisicoes < 0 or p_itens_por_requisicao < 0 then
        raise exception 'gerar_escala: parâmetros inválidos';
    end if;
    if v_itens * p_empresas > p_caixas then
        raise exception 'gerar_escala: requisições x itens x empresas (%) maior que o número de caixas (%)',
            v_itens * p_empresas, p_caixas;
    end if;

    -- Superuser: skip row triggers and FK checks during the bulk load and
    -- keep lote_entrada in step with one set-based update instead.
    select rolsuper into v_rapido from pg_roles where rolname = current_user;
    if v_rapido then
        perform set_config('session_replication_role', 'replica', true);
    end if;

    select greatest(coalesce(max(codigo_empresa), 0), 1000) into v_emp0 from kolva_fis.empresa;
    select greatest(coalesce(max(codigo_almoxarifado), 0), 1000) into v_almox0 from kolva_mat.almoxarifado;
    select greatest(coalesce(max(id_camara), 0), 1000) into v_cam0 from kolva_mat.camara;
    select greatest(coalesce(max(id_endereco_almoxarifado), 0), 1000) into v_end0 from kolva_mat.endereco_almoxarifado;
    select greatest(coalesce(max(sequencial_produto), 0), 1000000) into v_prod0 from kolva_ven.produto;
    select greatest(coalesce((select max(codigo_produto) from kolva_ven.produto), 0),
                    coalesce((select max(codigo_material) from kolva_mat.material), 0), 10000000) into v_cod0;
    select greatest(coalesce(max(id_lote_entrada), 0), 1000000000) into v_lote0 from kolva_pcp.lote_entrada;
    select greatest(coalesce(max(numero_caixa), 0), 5000000000) into v_caixa0 from kolva_pcp.lote_entrada;

    -- Shared reference rows.
    insert into kolva_mat.unidade_medida (codigo_unidade_medida, descricao)
    values ('KG', 'QUILOGRAMA'), ('UN', 'UNIDADE') on conflict do nothing;
    insert into kolva_mat.grupo (codigo_grupo, descricao, permite_todas_contas_consumo)
    values (9000, 'GRUPO ESCALA', 1) on conflict do nothing;
    insert into kolva_mat.familia (codigo_grupo, codigo_familia, descricao)
    values (9000, 1, 'FAMÍLIA ESCALA') on conflict do nothing;
    insert into kolva_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, operacao, classificacao,
           especie_relacionada, necessita_aprovacao, contabilizar)
    values (v_tipo, 'REQUISIÇÃO ESCALA', 'S', 'R', 'REQ', 0, 0) on conflict do nothing;
    insert into kolva.usuario_empresa (username, codigo_empresa) values (session_user, 0) on conflict do nothing;

    insert into kolva_fis.empresa (codigo_empresa, razao_social, nome_fantasia)
    select v_emp0 + e, 'Empresa Escala ' || e, 'ESCALA ' || e from generate_series(1, p_empresas) e;
    insert into kolva_mat.almoxarifado (codigo_almoxarifado, nome, codigo_empresa)
    select v_almox0 + e, 'ALMOXARIFADO ESCALA ' || e, v_emp0 + e from generate_series(1, p_empresas) e;
    insert into kolva_mat.camara (id_camara, descricao)
    select v_cam0 + (e - 1) * 2 + k, 'CÂMARA ESCALA ' || e || '.' || k
      from generate_series(1, p_empresas) e, generate_series(1, 2) k;
    insert into kolva_mat.endereco_almoxarifado (id_endereco_almoxarifado, codigo_almoxarifado, id_camara, descricao)
    select v_end0 + (e - 1) * 2 + k, v_almox0 + e, v_cam0 + (e - 1) * 2 + k, 'RUA ' || k
      from generate_series(1, p_empresas) e, generate_series(1, 2) k;
    v_log := v_log || format('empresas %s s; ', round(extract(epoch from clock_timestamp() - t0), 1));

    insert into kolva_mat.material (codigo_material, nome, codigo_unidade_medida, codigo_grupo, codigo_familia)
    select v_cod0 + i,
           (array['CORTE BOVINO', 'CORTE SUÍNO', 'FRANGO INTEIRO', 'EMBALAGEM', 'MATERIAL DE LIMPEZA'])[1 + i % 5]
               || ' ' || upper(substr(md5(i::text), 1, 6)) || ' ' || i,
           case when i % 4 = 0 then 'UN' else 'KG' end, 9000, 1
      from generate_series(1, p_produtos) i;
    insert into kolva_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_material,
                                   codigo_unidade_medida, apuracao_quantidade_expedida)
    select v_prod0 + i, v_cod0 + i, m.nome, m.codigo_material, m.codigo_unidade_medida, (i % 10 = 0)::int
      from generate_series(1, p_produtos) i
      join kolva_mat.material m on m.codigo_material = v_cod0 + i;
    insert into kolva_mat.historico_custo_medio (codigo_empresa, codigo_material, data, custo_medio)
    select v_emp0 + e, v_cod0 + i, current_date - 30, round((5 + (i % 500) / 10.0)::numeric, 2)
      from generate_series(1, p_produtos) i, generate_series(1, p_empresas) e;
    v_log := v_log || format('produtos %s s; ', round(extract(epoch from clock_timestamp() - t0), 1));

    -- Box g belongs to company (g mod E); the first R*I*E boxes are the ones
    -- the requisitions take, so they stay available (not shipped, cancelled
    -- or blocked).
    insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa, sequencial_produto, peso, quantidade,
           data_producao, data_etiqueta, data_validade, codigo_almoxarifado, id_camara,
           expedido, cancelado, bloqueado, liberado, especie_movimento)
    select v_lote0 + g,
           v_emp0 + 1 + (g % p_empresas),
           v_caixa0 + g,
           v_prod0 + 1 + ((g / p_empresas) % p_produtos),
           5 + (g % 2000) / 100.0,
           1 + (g % 12),
           current_date - (g % 60)::integer + time '06:00',
           current_date - (g % 60)::integer + time '06:00',
           current_date - (g % 60)::integer + 90,
           v_almox0 + 1 + (g % p_empresas),
           v_cam0 + (g % p_empresas) * 2 + 1 + ((g / 7) % 2),
           case when g >= v_itens * p_empresas and g % 50 = 0 then 1 else 0 end,
           case when g >= v_itens * p_empresas and g % 97 = 0 then 1 else 0 end,
           case when g >= v_itens * p_empresas and g % 211 = 0 then 1 else 0 end,
           1, 'PRD'
      from generate_series(0, p_caixas - 1) g;
    v_log := v_log || format('caixas %s s; ', round(extract(epoch from clock_timestamp() - t0), 1));

    -- Batch by lot: per company one product whose boxes fill the warehouse's first
    -- chamber, all available (codes after the products above, boxes after the boxes).
    insert into kolva_mat.material (codigo_material, nome, codigo_unidade_medida, codigo_grupo, codigo_familia)
    select v_cod0 + p_produtos + e, 'PRODUTO LOTE ESCALA ' || e, 'KG', 9000, 1 from generate_series(1, p_empresas) e;
    insert into kolva_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_material,
                                   codigo_unidade_medida, apuracao_quantidade_expedida)
    select v_prod0 + p_produtos + e, v_cod0 + p_produtos + e, 'PRODUTO LOTE ESCALA ' || e,
           v_cod0 + p_produtos + e, 'KG', 0
      from generate_series(1, p_empresas) e;
    insert into kolva_mat.historico_custo_medio (codigo_empresa, codigo_material, data, custo_medio)
    select v_emp0 + e, v_cod0 + p_produtos + e, current_date - 30, 12.34 from generate_series(1, p_empresas) e;
    insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa, sequencial_produto, peso, quantidade,
           data_producao, data_etiqueta, data_validade, codigo_almoxarifado, id_camara,
           expedido, cancelado, bloqueado, liberado, especie_movimento)
    select v_lote0 + p_caixas + (e - 1) * v_lote_cx + k, v_emp0 + e, v_caixa0 + p_caixas + (e - 1) * v_lote_cx + k,
           v_prod0 + p_produtos + e, 10 + (k % 500) / 100.0, 1,
           current_date - (k % 30) + time '06:00', current_date - (k % 30) + time '06:00', current_date - (k % 30) + 90,
           v_almox0 + e, v_cam0 + (e - 1) * 2 + 1, 0, 0, 0, 1, 'PRD'
      from generate_series(1, p_empresas) e, generate_series(0, v_lote_cx - 1) k;
    v_log := v_log || format('lote %s s; ', round(extract(epoch from clock_timestamp() - t0), 1));

    if p_requisicoes > 0 then
        -- Reserve key ranges in the module's sequences.
        perform setval('kolva_ven.sq_requisicao_produto',
                       greatest((select last_value from kolva_ven.sq_requisicao_produto), 999999));
        v_req0 := nextval('kolva_ven.sq_requisicao_produto');
        perform setval('kolva_ven.sq_requisicao_produto', v_req0 + p_requisicoes);
        perform setval('kolva_ven.sq_requisicao_produto_item',
                       greatest((select last_value from kolva_ven.sq_requisicao_produto_item), 999999));
        v_item0 := nextval('kolva_ven.sq_requisicao_produto_item');
        perform setval('kolva_ven.sq_requisicao_produto_item', v_item0 + greatest(v_itens, 1));

        insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, codigo_empresa, codigo_almoxarifado,
               documento, observacao, codigo_tipo_movimentacao, especie, situacao, data_aprovacao, usuario_aprovacao)
        select v_req0 + r, current_date - (r % 90), v_emp0 + 1 + (r % p_empresas), v_almox0 + 1 + (r % p_empresas),
               (100000 + r)::text, 'REQUISIÇÃO ESCALA ' || r, v_tipo, 'REQ', 'A',
               current_date - (r % 90) + time '08:00', 'kolva_bench'
          from generate_series(0, p_requisicoes - 1) r;

        -- Item k of requisition r takes box E*(r*I + k) + (r mod E): a box of
        -- the requisition's own company, each box once.
        insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, id_requisicao_produto, id_lote_entrada,
               sequencial_produto, codigo_objeto_custo, codigo_empenho, peso, quantidade, codigo_unidade_digitada,
               valor_unitario, valor_total, usuario, origem, nome_terminal)
        select v_item0 + x.n, v_req0 + x.r, l.id_lote_entrada, l.sequencial_produto, null, null, l.peso, 1,
               p.codigo_unidade_medida, 10, case when p.codigo_unidade_medida = 'KG' then 10 * l.peso else 10 end,
               'kolva_bench', 'P', 'BENCH'
          from (select r, k, r::bigint * p_itens_por_requisicao + k as n
                  from generate_series(0, p_requisicoes - 1) r, generate_series(0, p_itens_por_requisicao - 1) k) x
          join kolva_pcp.lote_entrada l
            on l.id_lote_entrada = v_lote0 + p_empresas * x.n + (x.r % p_empresas)
          join kolva_ven.produto p on p.sequencial_produto = l.sequencial_produto;

        if v_rapido then
            update kolva_pcp.lote_entrada l
               set id_requisicao_produto_item = i.id_requisicao_produto_item
              from kolva_ven.requisicao_produto_item i
             where i.id_requisicao_produto_item >= v_item0
               and i.id_requisicao_produto_item < v_item0 + v_itens
               and l.id_lote_entrada = i.id_lote_entrada;
        end if;

        update kolva_ven.requisicao_produto
           set situacao = 'F', data_fechamento = data_movimento + time '17:00', usuario_fechamento = 'kolva_bench'
         where id_requisicao_produto >= v_req0 and id_requisicao_produto < v_req0 + p_requisicoes
           and (id_requisicao_produto - v_req0) % 3 = 2;
    end if;
    v_log := v_log || format('requisições %s s', round(extract(epoch from clock_timestamp() - t0), 1));

    return format('empresas %s-%s, produtos %s-%s, caixas %s-%s, requisições a partir de %s, itens a partir de %s: %s',
                  v_emp0 + 1, v_emp0 + p_empresas, v_prod0 + 1, v_prod0 + p_produtos,
                  v_lote0, v_lote0 + p_caixas - 1, v_req0, v_item0, v_log);
end $$;
